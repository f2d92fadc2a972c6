// The highlight layers of the Highlight Recovery panel: masks whose effect is
// "highlights", each adding its own amount where it covers. Listed and edited
// here apart from the Dodge & Burn masks; selecting one never scopes the
// other panels to it.
#include "ui/inspector/Inspector.h"
#include "ui/inspector/MaskPieces.h"
#include "ui/inspector/RowPieces.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"
#include "ui/ai/ModelDialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// A layer made over the whole frame: four points outside it and no feather.
bool wholeFrame(const LocalMask &m)
{
    // The test goes by shape, zero feather, point count and name; where the points lie is not
    // looked at. "Layer 2" with four points passes, while the same polygon with a feather of 0.01
    // does not. The row below uses the answer to decide whether Feather and Invert make sense.
    return m.shape == LocalMask::Polygon && m.feather == 0 && m.points.size() == 4 && m.name.size() >= 5 &&
           m.name.starts_with("Layer");
}

} // namespace

// The caption, the add buttons and the notes are made once. The layer rows are made and replaced
// by the refresher further down, because their number and the selected one change with the
// document.
void Inspector::buildHighlightLayers(QVBoxLayout *layout)
{
    layout->addSpacing(6);
    auto *caption = new QLabel(QStringLiteral("LAYERS"));
    caption->setFont(theme::captionFont());
    QPalette pal = caption->palette();
    pal.setColor(QPalette::WindowText, theme::dimTextColor());
    caption->setPalette(pal);
    layout->addWidget(caption);
    QLabel *intro =
        noteLabel(QStringLiteral("Add a layer to recover more, or only in places: a brush to paint "
                                 "where, a gradient or an oval, or another layer over the whole frame. "
                                 "Layers add up."));
    layout->addWidget(intro);
    layout->addWidget(maskViewRow(true));
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("highlightLayerList"));
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(2);
    layout->addWidget(list);

    QHBoxLayout *add = nullptr;
    layout->addWidget(buttonRow(add));
    // The shape number and the whole flag go unchanged to document.addMask as its first and third
    // arguments, so they must agree with what that method expects. The order is that of the
    // buttons.
    const struct {
        const char *title;
        const char *tip;
        int shape;
        bool whole;
    } adds[] = {
        {"Brush", "A layer you paint on the picture where it should act", 3, false},
        {"Gradient", "A layer that fades across the frame, as for a sky", 2, false},
        {"Oval", "A layer inside (or, inverted, outside) an oval", 1, false},
        {"Layer", "Another layer over the whole frame, for more strength", 0, true},
    };
    for (const auto &a : adds) {
        QPushButton *b = smallButton(QString::fromLatin1(a.title));
        b->setToolTip(QString::fromLatin1(a.tip));
        // The two values are copied into the lambda because the table is local to this method and
        // is gone by the time a button is clicked.
        connect(b, &QPushButton::clicked, this,
                [this, shape = a.shape, whole = a.whole] { document.addMask(shape, true, whole); });
        add->addWidget(b);
    }
    add->addStretch(1);

    layout->addWidget(aiMaskRow(document, this, true));

    QLabel *objectNote =
        noteLabel(QStringLiteral("Click the object to select it, Alt-click what to leave out; "
                                 "drag a point to move it. The red shows where the mask acts."));
    layout->addWidget(objectNote);
    refreshers.push_back(
        [this, objectNote] { objectNote->setVisible(document.selectedObjectMask() != nullptr); });

    // Both are shared pointers because they have to last as long as the refresher that uses them,
    // and because std::function may copy that refresher: its copies must go on seeing one
    // signature and one set of row refreshers.
    auto signature = std::make_shared<QString>();
    auto rowRefreshers = std::make_shared<std::vector<Refresher>>();
    // Works in two stages: the rows are rebuilt when the signature changes, then the row
    // refreshers set the values. The signature is the selected mask's id followed by each
    // highlight layer's id, so layers a and b with b selected give "b|a|b", and adding c gives
    // "b|a|b|c". Moving a layer's slider leaves it as it was, so the slider under the user's mouse
    // is not replaced in the middle of a drag.
    refreshers.push_back([this, intro, list, listLayout, signature, rowRefreshers] {
        const Recipe &r = document.currentLook().recipe;
        QString now = QString::fromStdString(document.selectedMaskId());
        bool any = false;
        for (const LocalMask &m : r.masks)
            if (m.isHighlightLayer()) {
                any = true;
                now += QLatin1Char('|') + QString::fromStdString(m.id);
            }
        intro->setVisible(!any);
        if (now != *signature) {
            *signature = now;
            list->setProperty("signature", now);
            // Cleared before the rows are taken out, because these functions hold plain pointers
            // to the old rows' widgets and must not run once those are gone.
            rowRefreshers->clear();
            takeRowsOut(listLayout);
            for (const LocalMask &m : r.masks)
                if (m.isHighlightLayer()) {
                    QWidget *row = highlightLayerRow(m, m.id == document.selectedMaskId(), *rowRefreshers);
                    listLayout->addWidget(row);
                    // A widget given to a parent already on screen is not visible right away; this
                    // shows the new row at once.
                    row->show();
                }
        }
        // Also needed straight after a rebuild: highlightLayerRow makes its sliders at their
        // defaults, and this fills in the layer's real values.
        for (const Refresher &f : *rowRefreshers)
            f();
    });
}

// Builds one row: the eye, name, delete cross and amount for any layer, and the shape, refine and
// range controls for the selected one. It sets no layer values itself but appends the functions
// that do to rowRefreshers, which the caller has to run.
QWidget *Inspector::highlightLayerRow(const LocalMask &layer, bool selected,
                                      std::vector<Refresher> &rowRefreshers)
{
    // The layer is a reference into the recipe's mask list, which can be replaced by any edit. The
    // lambdas therefore keep a copy of the id and find the mask again by it.
    const std::string id = layer.id;
    const MaskEdit edit = maskEditOf(id);
    auto *row = new ItemRow(selected, [this, id] { document.selectMask(id); });
    row->setProperty("maskId", QString::fromStdString(id));
    QVBoxLayout *layout = row->rowLayout();
    auto *header = new QHBoxLayout;
    header->setSpacing(5);
    auto *eye = eyeToggle(QStringLiteral("This mask on or off."));
    connect(eye, &QToolButton::toggled, this,
            [edit](bool on) { edit([on](LocalMask &m) { m.enabled = on; }); });
    auto *name = new QLabel(QString::fromStdString(layer.name));
    // The name is shown letter for letter; without this QLabel would draw a name that looks like
    // markup as formatted text.
    name->setTextFormat(Qt::PlainText);
    QFont f = theme::bodyFont();
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    name->setFont(f);
    auto *cross = crossButton(QStringLiteral("Delete this layer."));
    connect(cross, &QAbstractButton::clicked, this, [this, id] { document.removeMask(id); });
    header->addWidget(eye);
    header->addWidget(name);
    header->addStretch(1);
    header->addWidget(cross);
    layout->addLayout(header);

    auto *amount = new ParamSlider(QStringLiteral("Highlights"), -100, 100, 0, 0, QString());
    amount->setTip(
        QStringLiteral("How far this layer brings the bright areas it covers down (left) or lifts them "
                       "(right), as the panel's slider does. It adds to the slider and to the other "
                       "layers where they overlap."));
    connect(amount, &ParamSlider::valueChanged, this,
            [edit](double v) { edit([v](LocalMask &m) { m.recovery = v; }); });
    layout->addWidget(amount);

    // Both stay null for an unselected row or a whole-frame layer. They are made together, so the
    // refresher's test of feather covers invert as well.
    ParamSlider *feather = nullptr;
    QCheckBox *invert = nullptr;
    if (selected) {
        if (layer.shape == LocalMask::Brush)
            addBrushLines(
                layout,
                QStringLiteral("Paint on the picture where it should act. Hold Alt, or tick Erase, to "
                               "rub out. [ and ] change the brush's size."),
                edit, rowRefreshers);
        // A layer over the whole frame has no edge inside the picture to soften, and a feather
        // above 0 would also stop wholeFrame from recognising it.
        if (!wholeFrame(layer)) {
            feather = new ParamSlider(QStringLiteral("Feather"), 0, 0.25, 0.04, 3, QString());
            connect(feather, &ParamSlider::valueChanged, this,
                    [edit](double v) { edit([v](LocalMask &m) { m.feather = v; }); });
            invert = new QCheckBox(QStringLiteral("Invert"));
            invert->setFont(theme::smallFont());
            connect(invert, &QCheckBox::toggled, this,
                    [edit](bool on) { edit([on](LocalMask &m) { m.inverted = on; }); });
            layout->addWidget(feather);
            layout->addWidget(invert);
        }
        // Each editor comes back as a widget and the function that fills it. The function has to
        // be registered here, or the editor would not follow later changes to the mask.
        auto [refine, refreshRefine] = refineEditor(id, edit);
        layout->addWidget(refine);
        rowRefreshers.push_back(refreshRefine);
        auto [range, refreshRange] = rangeEditor(id, edit);
        layout->addWidget(range);
        rowRefreshers.push_back(refreshRange);
    }
    // Looks the layer up afresh on each run. If no mask has the id any more, the loop matches
    // nothing and the widgets are left alone.
    rowRefreshers.push_back([this, id, eye, amount, feather, invert] {
        for (const LocalMask &m : document.currentLook().recipe.masks) {
            if (m.id != id)
                continue;
            {
                // setChecked emits toggled when the state changes, and that signal is connected to
                // an edit. Blocking it keeps a refresh from writing back into the recipe; the
                // Invert box below is guarded for the same reason.
                const QSignalBlocker block(eye);
                eye->setChecked(m.enabled);
            }
            amount->setValue(m.recovery);
            if (feather) {
                feather->setValue(m.feather);
                const QSignalBlocker block(invert);
                invert->setChecked(m.inverted);
            }
        }
    });
    return row;
}
