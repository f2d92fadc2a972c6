// The list of every local mask at the top of the panel, newest first: each
// row switches its mask on or off, selects or deletes it and, opened, renames
// it and sets its exposure (a highlight layer's amount), feather and
// inversion. Rows are made again only when what they show changes, so a
// slider being dragged is never deleted under the pointer.
#include "ui/inspector/Inspector.h"
#include "ui/inspector/MaskPieces.h"
#include "ui/inspector/PanelSwitches.h"
#include "ui/inspector/RowPieces.h"

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "ui/ParamSlider.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Program-wide settings key for the fold state, so it holds across pictures. Read with a default
// of false, which leaves the list unfolded until the header is first clicked.
const QString collapsedKey = QStringLiteral("maskLayersCollapsed");

} // namespace

// Builds nothing directly: it adds one refresher, and that one does all the work on each refresh.
// It sums up what the rows show as a string, makes the rows again when the string differs from the
// last one, then runs the small refreshers that maskLayerRow left behind to bring selection,
// sliders and inversion up to date.
void Inspector::fillMaskLayers(QWidget *frame)
{
    // The cast is unchecked, so the frame must come in with a QVBoxLayout already set.
    auto *box = static_cast<QVBoxLayout *>(frame->layout());
    // Every real signature starts with '#', so "-" matches none of them and the first refresh
    // builds the list. It is shared because the refresher outlives this call and its const lambda
    // still has to change the string.
    auto signature = std::make_shared<std::string>("-");
    auto rowRefreshers = std::make_shared<std::vector<Refresher>>();
    // Read once when the list is set up, not on each refresh.
    const bool openAll = PanelSwitches::read().openMasks;
    refreshers.push_back([this, frame, box, signature, rowRefreshers, openAll] {
        const Recipe &r = document.currentLook().recipe;
        const bool folded = appSettings()->value(collapsedKey, false).toBool();
        // Done before the signature is put together, so a mask added since the last refresh is
        // already counted as open when its row is made.
        if (openAll)
            for (const LocalMask &m : r.masks)
                openMaskRows.insert(m.id);

        // The selection is no part of it: a row restyles its name in place.
        // Made on every refresh, so plain bytes rather than formatted text.
        std::string now = folded ? "#c" : "#o";
        // An unfolded list with one enabled, closed mask "m1" named "Sky" gives "#o|m1:Sky:1:0".
        // Order counts too, since masks are appended in recipe order. Exposure, recovery, feather
        // and inversion are left out on purpose of the comparison: they change during a drag and
        // are handled by the row refreshers. Anything new that a row draws only when it is made
        // has to be added here, or the row goes stale.
        for (const LocalMask &m : r.masks) {
            now += '|';
            now += m.id;
            now += ':';
            now += m.name;
            now += m.enabled ? ":1" : ":0";
            now += openMaskRows.count(m.id) ? ":1" : ":0";
        }
        // The new string is stored before any of the early returns below, so an empty or folded
        // list is not built again on the next refresh.
        if (now != *signature) {
            *signature = std::move(now);
            frame->setProperty("signature", QString::fromStdString(*signature));
            // The old refreshers hold raw pointers to widgets of the old rows. They must go
            // together with those rows, or the loop at the end would call into deleted sliders.
            rowRefreshers->clear();
            takeRowsOut(box);
            const bool any = !r.masks.empty();
            // Without masks both the frame and the box around it disappear. Returning here skips
            // nothing, because the refresher list has just been emptied.
            frame->setVisible(any);
            maskLayersBox->setVisible(any);
            if (!any)
                return;

            auto *headerRow = new QWidget;
            auto *headerLayout = new QHBoxLayout(headerRow);
            headerLayout->setContentsMargins(0, 0, 0, 2);
            headerLayout->setSpacing(6);
            auto *header = new QToolButton;
            header->setObjectName(QStringLiteral("maskLayersHeader"));
            header->setText(QStringLiteral("%1  Mask layers (%2)")
                                .arg(folded ? QStringLiteral("▸") : QStringLiteral("▾"))
                                .arg(r.masks.size()));
            QFont f = theme::bodyFont();
            f.setWeight(QFont::DemiBold);
            header->setFont(f);
            header->setCursor(Qt::PointingHandCursor);
            header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            header->setToolTip(folded ? QStringLiteral("Show the mask layers.")
                                      : QStringLiteral("Fold the mask layers away."));
            header->setStyleSheet(QStringLiteral(
                "QToolButton { text-align: left; color: #e8e8e8; background: #303030; border: 1px solid "
                "#444; "
                "border-radius: 4px; padding: 4px 8px; }QToolButton:hover { background: #3b3b3b; }"));
            // The captured fold state is the one this header was drawn with. Clicking stores its
            // opposite, which changes the signature from "#o" to "#c" or back, so refresh() makes
            // a new header with the new state captured.
            connect(header, &QToolButton::clicked, this, [this, folded] {
                appSettings()->setValue(collapsedKey, !folded);
                refresh();
            });
            headerLayout->addWidget(header, 1);
            if (!folded) {
                // One open mask is enough for the button to read "Close all"; it offers "Open all"
                // when none of them is open.
                bool anyOpen = false;
                for (const LocalMask &m : r.masks)
                    anyOpen = anyOpen || openMaskRows.count(m.id);
                auto *all = new QToolButton;
                all->setObjectName(QStringLiteral("maskLayersAll"));
                all->setText(anyOpen ? QStringLiteral("Close all") : QStringLiteral("Open all"));
                all->setToolTip(anyOpen ? QStringLiteral("Close every mask to its one line.")
                                        : QStringLiteral("Open every mask to its name and sliders."));
                all->setFont(theme::smallFont());
                all->setCursor(Qt::PointingHandCursor);
                all->setStyleSheet(
                    QStringLiteral("QToolButton { color: #d8d8d8; background: #303030; border: 1px solid "
                                   "#444; border-radius: "
                                   "4px; padding: 4px 8px; }QToolButton:hover { background: #3b3b3b; }"));
                // Clearing comes first in both directions, which also drops ids of masks that no
                // longer exist. The masks are fetched from the document again at click time,
                // because the reference r belongs to the refresh that made the button.
                connect(all, &QToolButton::clicked, this, [this, anyOpen] {
                    openMaskRows.clear();
                    if (!anyOpen)
                        for (const LocalMask &m : document.currentLook().recipe.masks)
                            openMaskRows.insert(m.id);
                    refresh();
                });
                headerLayout->addWidget(all);
            }
            box->addWidget(headerRow);
            // A folded list ends with its header; no row is made and no row refresher is added.
            if (folded)
                return;
            // Counts down without letting the unsigned index wrap: with three masks k is 2, 1, 0,
            // and with none the body is not entered. The row gets k, the mask's place in the
            // recipe rather than its place on screen, as the hint for maskWithId.
            for (std::size_t k = r.masks.size(); k-- > 0;)
                box->addWidget(maskLayerRow(r.masks[k], k, *rowRefreshers));
        }
        // Runs on every refresh, including the one that has just made the rows. New sliders depend
        // on this, since maskLayerRow creates them at their defaults.
        for (const Refresher &f : *rowRefreshers)
            f();
    });
}

// Makes one row from the mask as it is now and appends the refreshers that keep it current. The
// reference is good only during the call, so the handlers keep the id and find the mask again
// through it. The widget comes back without a parent; the caller has to put it in a layout.
QWidget *Inspector::maskLayerRow(const LocalMask &mask, std::size_t index,
                                 std::vector<Refresher> &rowRefreshers)
{
    const std::string id = mask.id;
    const bool open = openMaskRows.count(id) > 0;
    // Fixed for the life of the row: it decides which slider is made, which field that slider
    // edits and what a click on the name opens.
    const bool layer = mask.isHighlightLayer();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("maskLayerRow"));
    row->setProperty("maskId", QString::fromStdString(id));
    auto *rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(2);

    auto *line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto *disclose = new QToolButton;
    disclose->setObjectName(QStringLiteral("maskRowOpen"));
    disclose->setText(open ? QStringLiteral("▾") : QStringLiteral("▸"));
    disclose->setAutoRaise(true);
    disclose->setCursor(Qt::PointingHandCursor);
    disclose->setToolTip(open ? QStringLiteral("Close this mask to its one line.")
                              : QStringLiteral("Open this mask: its name and its sliders."));
    // erase returns how many ids it removed. Zero means the row was closed, so the id is added
    // instead. Either way the open flag in the signature changes and refresh() makes the rows
    // again.
    connect(disclose, &QToolButton::clicked, this, [this, id] {
        if (!openMaskRows.erase(id))
            openMaskRows.insert(id);
        refresh();
    });
    auto *eye = eyeToggle(QStringLiteral("This mask on or off."));
    // Set before the signal is connected, so showing the stored state does not count as an edit.
    // No refresher follows it up, because a change of the enabled flag makes the row again.
    eye->setChecked(mask.enabled);
    connect(eye, &QToolButton::toggled, this,
            [this, id](bool on) { editMask(id, [on](LocalMask &m) { m.enabled = on; }); });
    auto *name = new QPushButton(buttonText(QString::fromStdString(mask.name)));
    name->setObjectName(QStringLiteral("maskName"));
    name->setFlat(true);
    name->setCursor(Qt::PointingHandCursor);
    name->setToolTip(QStringLiteral("Select this mask and open its panel."));
    // Captures the button pointer by value, so the copy kept in the refresher still works after
    // this function returns. The accent color is looked up on each call.
    const auto styleName = [name](bool selected) {
        const QString accent = theme::accentColor().name();
        name->setStyleSheet(
            QStringLiteral("QPushButton { text-align: left; padding: 3px 8px; border-radius: 4px; "
                           "color: %1; background: %2; border: 1px solid %3; }"
                           "QPushButton:hover { background: #3b3b3b; }")
                .arg(selected ? QStringLiteral("#181818") : QStringLiteral("#d8d8d8"),
                     selected ? accent : QStringLiteral("#2c2c2c"),
                     selected ? accent : QStringLiteral("#3a3a3a")));
    };
    // Remembers what the button currently shows, so the style sheet is set again only when the
    // selection really moves onto or off this row.
    auto shownSelected = std::make_shared<bool>(mask.id == document.selectedMaskId());
    styleName(*shownSelected);
    // Selecting another mask restyles two names instead of making every row again.
    rowRefreshers.push_back([this, id, styleName, shownSelected] {
        const bool selected = id == document.selectedMaskId();
        if (selected != *shownSelected) {
            *shownSelected = selected;
            styleName(selected);
        }
    });
    // Selecting a highlight layer also brings up the section named here; for other masks the
    // selection is all that happens.
    connect(name, &QPushButton::clicked, this, [this, id, layer] {
        document.selectMask(id);
        if (layer)
            revealSection(QStringLiteral("Highlight Recovery"));
    });
    auto *cross = crossButton(QStringLiteral("Delete this mask."));
    connect(cross, &QAbstractButton::clicked, this, [this, id] { document.removeMask(id); });
    line->addWidget(disclose);
    line->addWidget(eye);
    line->addWidget(name, 1);
    line->addWidget(cross);
    rowLayout->addLayout(line);
    // A closed row stops here with the selection refresher alone, and has no sliders to keep
    // current.
    if (!open)
        return row;

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(26, 2, 4, 6);
    bodyLayout->setSpacing(4);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto *nameLabel = new QLabel(QStringLiteral("Name"));
    nameLabel->setFont(theme::smallFont());
    auto *nameEdit = new QLineEdit(QString::fromStdString(mask.name));
    nameEdit->setObjectName(QStringLiteral("maskNameEdit"));
    nameEdit->setFont(theme::smallFont());
    nameEdit->setToolTip(QStringLiteral("This mask's name. Type a new one and press Enter."));
    nameEdit->setStyleSheet(
        QStringLiteral("QLineEdit { background: #1e1e1e; color: #e8e8e8; border: 1px solid "
                       "#444; border-radius: 3px; padding: 2px 6px; }"));
    // Qt sends editingFinished on Enter and also when the field loses focus, so clicking elsewhere
    // renames too. Spaces at the ends are trimmed, and a blank name leaves the mask's name as it
    // was. The line edit is the timer's context object: if it is deleted before the timer fires,
    // Qt drops the call.
    connect(nameEdit, &QLineEdit::editingFinished, this, [this, id, nameEdit] {
        const QString text = nameEdit->text().trimmed();
        if (text.isEmpty())
            return;
        // The rename rebuilds the list, line edit and all: not inside its own signal.
        QTimer::singleShot(0, nameEdit, [this, id, name = text.toStdString()] {
            editMask(id, [&](LocalMask &m) { m.name = name; });
        });
    });
    nameLine->addWidget(nameLabel);
    nameLine->addWidget(nameEdit, 1);
    bodyLayout->addLayout(nameLine);

    ParamSlider *amount = nullptr;
    // Both kinds share the one pointer, so the refresher below has to pick the same field by the
    // same flag: recovery for a layer, stops for the rest.
    if (layer) {
        amount = new ParamSlider(QStringLiteral("Highlights"), -100, 100, 0, 0, QString());
        amount->setTip(QStringLiteral(
            "How far this layer brings the bright areas it covers down (left) or lifts them (right)."));
        connect(amount, &ParamSlider::valueChanged, this,
                [this, id](double v) { editMask(id, [v](LocalMask &m) { m.recovery = v; }); });
    } else {
        amount = new ParamSlider(QStringLiteral("Exposure"), -4, 4, 0, 2, QStringLiteral(" EV"));
        amount->setTip(
            QStringLiteral("This mask's exposure, only where it covers: right brighter, left darker."));
        // The mask stores stops with the opposite sign to the slider: +1.5 EV on screen is kept as
        // -1.5. The refresher negates it again, and the two must stay in step.
        connect(amount, &ParamSlider::valueChanged, this,
                [this, id](double v) { editMask(id, [v](LocalMask &m) { m.stops = -v; }); });
    }
    auto *feather = new ParamSlider(QStringLiteral("Feather"), 0, 30, 0, 1, QStringLiteral(" %"));
    feather->setTip(QStringLiteral(
        "How softly the mask's edge fades, as a share of the picture's short side. 0 is a hard edge."));
    // The slider shows percent while the mask keeps a fraction: 5 % is stored as 0.05, and the
    // full range of 0 to 30 becomes 0 to 0.3.
    connect(feather, &ParamSlider::valueChanged, this,
            [this, id](double v) { editMask(id, [v](LocalMask &m) { m.feather = v / 100; }); });
    auto *invert = new QCheckBox(QStringLiteral("Invert: everything but what it covers"));
    invert->setFont(theme::smallFont());
    connect(invert, &QCheckBox::toggled, this,
            [this, id](bool on) { editMask(id, [on](LocalMask &m) { m.inverted = on; }); });
    bodyLayout->addWidget(amount);
    bodyLayout->addWidget(feather);
    bodyLayout->addWidget(invert);
    rowLayout->addWidget(body);

    // The index is just where to look first; the id decides. If the mask is gone, the widgets are
    // left as they are.
    rowRefreshers.push_back([this, id, index, layer, amount, feather, invert] {
        if (const LocalMask *m = maskWithId(document.currentLook().recipe.masks, index, id)) {
            amount->setValue(layer ? m->recovery : -m->stops);
            feather->setValue(m->feather * 100);
            // toggled is already connected to editMask, so without the blocker a refresh that
            // changes the box would come back as an edit of the mask.
            const QSignalBlocker block(invert);
            invert->setChecked(m->inverted);
        }
    });
    return row;
}
