// The mask edit step and the two editors that the mask lists place under a
// selected mask or layer: edge refinement and the brightness or colour range.
#include "ui/inspector/Inspector.h"
#include "ui/inspector/MaskPieces.h"
#include "ui/inspector/RowPieces.h"
#include "ui/inspector/SwatchColours.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Theme.h"
#include "ui/ai/ModelDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

// Builds the widgets that edit one mask and carries their changes into the recipe. A control calls
// a MaskEdit with a small function; the MaskEdit made here copies the current recipe, applies the
// function to the mask with the matching id and hands the copy to the document. The two editors
// return a widget paired with a refresher, which has to run before the controls show the mask's
// values, since they are built with fixed defaults. Widgets remember a mask by id, not by pointer
// or position, so the recipe can be replaced between calls. The free functions empty layouts, find
// masks and build button rows.
void takeRowsOut(QLayout *layout, int from)
{
    // Taking an item out moves the next one into its place, so the index stays at from while the
    // count falls: with 5 items and from 2, three passes leave items 0 and 1.
    while (layout->count() > from) {
        QLayoutItem *item = layout->takeAt(from);
        if (QWidget *w = item->widget()) {
            // Leaving the layout does not take a widget off its parent, so it would stay on screen
            // until deleted; hiding it acts at once. deleteLater waits for the event loop, so a
            // widget whose own signal led here is not destroyed in the middle of that signal.
            w->hide();
            w->deleteLater();
        } else if (QLayout *inner = item->layout()) {
            // Widgets in a nested layout are children of the surrounding widget, so deleting the
            // layout alone would leave them behind.
            takeRowsOut(inner);
        }
        // takeAt passes ownership to the caller. For a nested layout the item is the layout
        // itself, so this deletes it too.
        delete item;
    }
}

// Returns null when no mask has the id. The pointer leads into the caller's vector and holds only
// until that vector changes or goes away.
const LocalMask *maskWithId(const std::vector<LocalMask> &masks, std::size_t hint, const std::string &id)
{
    // The hint saves a scan when the mask is still where it was. It is checked against both size
    // and id, so a stale one costs only the search below: hint 3 with 3 masks goes straight to the
    // loop.
    if (hint < masks.size() && masks[hint].id == id)
        return &masks[hint];
    for (const LocalMask &m : masks)
        if (m.id == id)
            return &m;
    return nullptr;
}

// The row has no parent yet, so the caller must place it. The layout, handed back through the
// reference, belongs to the row.
QWidget *buttonRow(QHBoxLayout *&layout)
{
    auto *row = new QWidget;
    layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(6);
    return row;
}

QWidget *aiMaskRow(Document &document, QWidget *dialogParent, bool highlightLayer)
{
    QHBoxLayout *ai = nullptr;
    QWidget *row = buttonRow(ai);
    auto *aiLabel = new QLabel(QStringLiteral("AI"));
    aiLabel->setFont(theme::smallFont());
    ai->addWidget(aiLabel);
    const struct {
        const char *title;
        const char *kind;
        const char *description;
    } aiKinds[] = {
        {"Sky", "sky", "The sky, found by a model trained to segment it"},
        {"People", "people", "The people in the picture"},
        {"Subject", "subject", "The picture's main subject"},
        {"Object", "object", "An object you click on: click it, Alt-click what to leave out"},
    };
    for (const auto &k : aiKinds) {
        QPushButton *b = smallButton(QString::fromLatin1(k.title));
        b->setToolTip(QString::fromUtf8(k.description) +
                      QStringLiteral(". Its model is downloaded the first time."));
        // With dialogParent as context the connection ends when it is destroyed, so the lambda
        // cannot run with a dangling parent. The document is held by reference and must outlive
        // the buttons.
        QObject::connect(b, &QPushButton::clicked, dialogParent,
                         [&document, dialogParent, highlightLayer, kind = std::string(k.kind)] {
                             // The mask is added only when ensureModel reports true; otherwise the
                             // click leaves the document's masks alone.
                             if (aitools::ensureModel(QString::fromStdString(kind), dialogParent, true))
                                 document.addAiMask(kind, highlightLayer);
                         });
        ai->addWidget(b);
    }
    ai->addStretch(1);
    return row;
}

// Works on a copy of the recipe as it stands at the call, so successive edits build on each other.
// An id that matches no mask leaves the copy unchanged, but it is still set.
void Inspector::editMask(const std::string &id, const MaskChange &change)
{
    Recipe copy = document.currentLook().recipe;
    for (LocalMask &m : copy.masks)
        if (m.id == id)
            change(m);
    document.setRecipe(copy);
}

// The id is captured by value, so the returned function may outlive the caller's string; it must
// not outlive the inspector.
Inspector::MaskEdit Inspector::maskEditOf(const std::string &id)
{
    return [this, id](const MaskChange &change) { editMask(id, change); };
}

std::pair<QWidget *, Inspector::Refresher> Inspector::refineEditor(const std::string &maskId,
                                                                   const MaskEdit &edit)
{
    auto *box = new Disclosure(QStringLiteral("Refine edge"));
    struct Row {
        const char *name;
        // Lower end of the slider; the upper end is 100 for all three rows. Shift edge alone goes
        // below zero, because its sign gives the direction.
        double min;
        const char *tip;
        // The member pointer lets one loop build the sliders and one refresher read them back, so
        // a new row needs no other code.
        double LocalMask::*field;
    };
    const Row rows[] = {
        {"Smooth", 0, "Rounds off a jagged, stair-stepped outline.", &LocalMask::refineSmooth},
        {"Contrast", 0,
         "Firms up a soft, hazy edge so the mask hugs the outline tightly. Use it after Feather to keep a "
         "little softness.",
         &LocalMask::refineContrast},
        {"Shift edge", -100,
         "Left contracts the mask inside its outline, taking off a halo or fringe; right expands it outward "
         "to catch what it missed.",
         &LocalMask::refineShift},
    };
    std::vector<std::pair<ParamSlider *, double LocalMask::*>> sliders;
    for (const Row &row : rows) {
        auto *s = new ParamSlider(QString::fromUtf8(row.name), row.min, 100, 0, 0, QString());
        s->setTip(QString::fromUtf8(row.tip));
        // edit and field are copied into the lambda because the slider moves long after this
        // function and its rows array are gone.
        connect(s, &ParamSlider::valueChanged, this,
                [edit, field = row.field](double v) { edit([&](LocalMask &m) { m.*field = v; }); });
        box->contentLayout->addWidget(s);
        sliders.emplace_back(s, row.field);
    }
    // Looks the mask up afresh at each run, since a pointer into the masks would not survive a new
    // recipe. If the id is gone, the controls stay as they were.
    Refresher refresh = [this, maskId, box, sliders] {
        for (const LocalMask &m : document.currentLook().recipe.masks) {
            if (m.id != maskId)
                continue;
            // Only masks of the Ai shape show the refinement; for other shapes the sliders are
            // still set, behind a hidden box.
            box->setVisible(m.shape == LocalMask::Ai);
            for (const auto &[s, field] : sliders)
                s->setValue(m.*field);
        }
    };
    return {box, refresh};
}

std::pair<QWidget *, Inspector::Refresher> Inspector::rangeEditor(const std::string &maskId,
                                                                  const MaskEdit &edit)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(4);

    auto *kind =
        new Segmented({QStringLiteral("All"), QStringLiteral("Brightness"), QStringLiteral("Color")});
    kind->setToolTip(
        QStringLiteral("A range mask: the mask held to the parts of the picture of a brightness, "
                       "or near a color you pick from it. All: the mask as it is drawn."));
    connect(kind, &Segmented::chosen, this, [edit](int id) {
        // The numbers follow the order of the labels above, and the refresher maps the words back,
        // so all three places must change together. Only the kind is written: the limits and the
        // picked colour survive a switch to another kind and back.
        edit([id](LocalMask &m) { m.range.kind = id == 1 ? "brightness" : id == 2 ? "color" : ""; });
    });
    layout->addWidget(kind);

    // Captures by reference because it is called only while this function runs. The lambda it
    // connects lives longer, so that one copies edit and field.
    const auto rangeSlider = [&](const char *name, double min, double defaultValue, const char *tip,
                                 double MaskRange::*field) {
        auto *s = new ParamSlider(QString::fromUtf8(name), min, 100, defaultValue, 0, QString());
        s->setTip(QString::fromUtf8(tip));
        connect(s, &ParamSlider::valueChanged, this,
                [edit, field](double v) { edit([&](LocalMask &m) { m.range.*field = v; }); });
        return s;
    };
    ParamSlider *from =
        rangeSlider("From", 0, 50, "The darkest the mask still reaches, in lightness: 0 black, 100 white.",
                    &MaskRange::low);
    ParamSlider *to = rangeSlider("To", 0, 100, "The brightest the mask still reaches.", &MaskRange::high);
    ParamSlider *smoothness =
        rangeSlider("Smoothness", 0, 50, "How softly the mask fades out past either end of the range.",
                    &MaskRange::smoothness);
    for (ParamSlider *s : {from, to, smoothness})
        layout->addWidget(s);

    auto *pickRow = new QWidget;
    auto *pickLayout = new QHBoxLayout(pickRow);
    pickLayout->setContentsMargins(0, 0, 0, 0);
    auto *pick = new QPushButton(QStringLiteral("Pick a color"));
    pick->setToolTip(QStringLiteral("Then click the picture where the color is."));
    // Works as a switch: a second click while picking is on turns it off. The state is the
    // document's, not this mask's.
    connect(pick, &QPushButton::clicked, this,
            [this] { document.setPickingRangeColor(!document.pickers().rangeColor); });
    auto *swatch = new QLabel;
    swatch->setFixedSize(22, 22);
    pickLayout->addWidget(pick);
    pickLayout->addWidget(swatch);
    pickLayout->addStretch(1);
    layout->addWidget(pickRow);

    // The helper fixes the upper end at 100, so 1 and 40 are the lower end and the default.
    ParamSlider *amount = rangeSlider(
        "Amount", 1, 40, "How far from the color picked the mask still reaches.", &MaskRange::amount);
    layout->addWidget(amount);

    Refresher refresh = [this, maskId, kind, from, to, smoothness, pickRow, pick, swatch, amount] {
        for (const LocalMask &m : document.currentLook().recipe.masks) {
            if (m.id != maskId)
                continue;
            const MaskRange &r = m.range;
            // A kind that is neither word counts as All. With "brightness" the index is 1, so
            // From, To and Smoothness show while the pick row and Amount hide.
            const int index = r.kind == "color" ? 2 : r.kind == "brightness" ? 1 : 0;
            kind->setCurrent(index);
            for (ParamSlider *s : {from, to, smoothness})
                s->setVisible(index == 1);
            pickRow->setVisible(index == 2);
            // A distance needs a colour to measure from, so Amount waits until one has been
            // picked.
            amount->setVisible(index == 2 && r.picked);
            from->setValue(r.low);
            to->setValue(r.high);
            smoothness->setValue(r.smoothness);
            amount->setValue(r.amount);
            // Picking comes first in the test, so the prompt to click also shows when a colour is
            // being picked again.
            pick->setText(document.pickers().rangeColor ? QStringLiteral("Click the picture…")
                          : r.picked                    ? QStringLiteral("Pick again")
                                                        : QStringLiteral("Pick a color"));
            const QColor colour = r.picked ? rangeSwatchColour(r.l, r.a, r.b) : QColor(Qt::transparent);
            // QColor::name() leaves out alpha and would write the transparent colour as black,
            // hence the test on alpha.
            swatch->setStyleSheet(
                QStringLiteral("background: %1; border: 1px solid #555; border-radius: 3px;")
                    .arg(colour.alpha() == 0 ? QStringLiteral("transparent") : colour.name()));
            swatch->setVisible(r.picked);
        }
    };
    return {box, refresh};
}
