// Build step 0: the presets that suit the edit mode, in groups with the
// favourites first; a click applies one, a still pointer previews it, a
// right click manages it.
#include "ui/inspector/InspectorPanel.h"
#include "ui/AskText.h"
#include "ui/inspector/PanelSwitches.h"
#include "ui/inspector/RowPieces.h"

#include "document/Document.h"
#include "library/PresetLibrary.h"
#include "library/PresetMarks.h"
#include "platform/AppSettings.h"
#include "recipe/RecipeParts.h"
#include "ui/PanelParts.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QColorDialog>
#include <QCursor>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

namespace {

using presets::Preset;

// Serves as a heading and also as the mark by which refreshList and groupBox tell the favourites
// from a real group.
const QString favoritesLabel = QStringLiteral("★ Favorites");

// The last pointer position any watch saw; x below -99999 means not yet.
QPoint lastPointerPosition(-100000, -100000);

// Falls back on the system's cursor position until a watch has recorded one. Both the timer
// handler and the rows' enter handler use this, so the positions they compare come from the same
// source.
QPoint pointerNow()
{
    return lastPointerPosition.x() < -99999 ? QCursor::pos() : lastPointerPosition;
}

// Clamped before the cast, because converting a double outside the range of int is undefined.
// Halves round away from zero: 12.5 gives 13.
int roundedCoordinate(double v)
{
    return int(std::clamp(std::round(v), double(INT_MIN), double(INT_MAX)));
}

bool hoverLog()
{
    return PanelSwitches::read().hoverLog;
}

// Follows the pointer over one widget: enter runs at once, a leave only when
// the pointer really left (not for a gap between rows or a spurious leave).
class HoverWatch : public QObject {
public:
    // The watch is a child of the widget it watches and is deleted with it, so callers need not
    // keep the pointer. Either callback may be empty: the rows give only an enter, the list only a
    // leave.
    HoverWatch(QWidget *watched, std::function<void()> enter, std::function<void()> leave)
        : QObject(watched), watched_(watched), enter_(std::move(enter)), leave_(std::move(leave))
    {
        watched->installEventFilter(this);
    }

    // Works in two passes: the first records the pointer's position, the second runs the
    // callbacks. The position must come first, because a row's enter callback compares it with the
    // point where the preview was shown. It returns false for each event, so the widget still gets
    // them all.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter: {
            const QPointF g = static_cast<QSinglePointEvent *>(event)->globalPosition();
            lastPointerPosition = QPoint(roundedCoordinate(g.x()), roundedCoordinate(g.y()));
            break;
        }
        case QEvent::HoverEnter:
        case QEvent::HoverMove:
            // Hover events are read by their position within the widget, so it is mapped to the
            // screen to be comparable with the others.
            if (watched_) {
                const QPointF p = static_cast<QHoverEvent *>(event)->position();
                lastPointerPosition =
                    watched_->mapToGlobal(QPoint(roundedCoordinate(p.x()), roundedCoordinate(p.y())));
            }
            break;
        default:
            break;
        }
        if ((event->type() == QEvent::Enter || event->type() == QEvent::Leave) && hoverLog()) {
            std::printf("hoverwatch: %s %s\n", event->type() == QEvent::Enter ? "enter" : "leave",
                        enter_ ? "row" : "list");
            std::fflush(stdout);
        }
        // A hidden widget needs no pointer test, so leave runs at once. A check already waiting
        // may run it a second time, so a leave callback must bear being called twice.
        if (event->type() == QEvent::Hide) {
            if (leave_)
                leave_();
        } else if (event->type() == QEvent::Leave) {
            if (leave_) {
                // The verdict waits 90 ms, which gives the pointer time to cross a gap or come
                // back.
                pending_ = true;
                QTimer::singleShot(90, this, [this] { leaveCheck(); });
            }
        } else if (event->type() == QEvent::Enter) {
            // Cancels a waiting leave. A watch without an enter callback skips this; its
            // leaveCheck finds the pointer back inside and clears the flag there.
            if (enter_) {
                pending_ = false;
                enter_();
            }
        }
        return false;
    }

private:
    // Decides whether a Leave was real. A pointer outside the window or over another widget counts
    // as gone, one back on the watched widget does not, and one in an empty part of the parent is
    // asked about again later.
    void leaveCheck()
    {
        if (!pending_ || !watched_)
            return;
        // Where the pointer is now: a Leave carries no position, and the last
        // one a watch recorded still lies on the widget the pointer left. A
        // pointer out of the window is away whatever its last position was.
        if (!watched_->window()->underMouse()) {
            pending_ = false;
            leave_();
            return;
        }
        const QPoint at = QCursor::pos();
        if (watched_->isVisible() && watched_->rect().contains(watched_->mapFromGlobal(at))) {
            pending_ = false;
            return;
        }
        // Over the parent but over none of its children means a gap between widgets. pending_
        // stays set and the check repeats every 90 ms until the pointer settles somewhere.
        QWidget *parent = watched_->parentWidget();
        if (watched_->isVisible() && parent && parent->rect().contains(parent->mapFromGlobal(at))) {
            QWidget *child = parent->childAt(parent->mapFromGlobal(at));
            if (!child || child == parent) {
                QTimer::singleShot(90, this, [this] { leaveCheck(); });
                return;
            }
        }
        pending_ = false;
        leave_();
    }

    QPointer<QWidget> watched_;
    std::function<void()> enter_;
    std::function<void()> leave_;
    // True from a Leave until its verdict. Several timers may be waiting; the first to reach a
    // verdict clears this and the rest return without doing anything.
    bool pending_ = false;
};

// Drops the group's name where the heading already says it: in group Warm, "Warm · soft" shows as
// "Soft". Under the favourites heading the prefix is built from that label, so such a name keeps
// its "Warm · ".
QString presetDisplayName(const Preset &p, const QString &group)
{
    QString name = p.name;
    for (const QString &sep : {QStringLiteral(" · "), QStringLiteral(" - ")}) {
        const QString prefix = group + sep;
        // The size test keeps a name that is nothing but the prefix from becoming empty.
        if (name.startsWith(prefix) && name.size() > prefix.size())
            name = name.mid(prefix.size());
    }
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    if (presets::isFavoritePreset(p.name))
        name = QStringLiteral("★  ") + name;
    return name;
}

// Gives plain text, which the caller must escape. The parts are listed in the order of
// recipeParts(), not the preset's own, and an id unknown there is left out.
QString presetTooltip(const Preset &p)
{
    QString tip = p.name;
    if (!p.parts.isEmpty()) {
        QStringList titles;
        for (const RecipePart &part : recipeParts())
            if (p.parts.contains(part.id))
                titles << part.title;
        tip += QStringLiteral("\nPuts on: ") + titles.join(QStringLiteral(", "));
    }
    return tip;
}

// The hover preview's state, shared by the list's functions.
struct HoverState {
    QTimer *timer = nullptr;
    // An empty name means that no row is hovered; the handlers test the name alone and leave the
    // other fields as they were.
    Preset hovered;
    // Guarded, since refreshList may delete the row while it is still noted here.
    QPointer<QWidget> hoveredButton;
    // Where the pointer was when a preview was last shown; (-1, -1) after the list is left.
    QPoint hoverPoint{-1, -1};
    // What the rows now in the list were built from; refreshList rebuilds only when it changes.
    QStringList listSignature;
};

// The Presets section.
class PresetsPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildLinks(QVBoxLayout *layout);
    void watchHover();
    void keepUnderPointer(QPointer<QWidget> widget, const std::function<void()> &action);
    void refreshList();
    QWidget *groupBox(const QString &group, const std::vector<Preset> &members, bool usable);
    void groupMenu(const QString &group, QPoint global);
    QPushButton *presetButton(const Preset &p, const QString &group, bool usable);
    void presetMenu(QPushButton *b, const Preset &p, QPoint at);

    HoverState state;
    QWidget *list = nullptr;
    QVBoxLayout *listLayout = nullptr;
    LinkButton *save = nullptr;
};

} // namespace

// Creates the timer, the save button and the list before adding the refreshers, because
// refreshList uses the button and the list without checking them.
void PresetsPanel::build()
{
    Section *section =
        addSection(QStringLiteral("Presets"),
                   QStringLiteral("Saved looks by kind. Click one to put it on the picture."), false);
    QVBoxLayout *layout = section->contentLayout();
    state.timer = new QTimer(this);
    state.timer->setSingleShot(true);
    // A preview needs 45 ms of rest on a row; each newly entered row starts the wait again, so
    // sweeping down the list shows nothing on the way.
    state.timer->setInterval(45);

    auto *hover = new ToggleRow(QStringLiteral("Preview on hover"));
    hover->setToolTip(
        QStringLiteral("Rest the pointer on a preset to see it on the picture; move away and the picture "
                       "is as it was. Click to apply it. Also in the Presets menu."));
    connect(hover, &ToggleRow::toggled, this, [this](bool on) {
        document.setHoverPreviewEnabled(on);
        // Switching off also ends a preview that is showing now, not just later ones.
        if (!on)
            document.endHoverPreview();
    });
    layout->addWidget(hover);

    save = new LinkButton(QStringLiteral("+  New Preset…"));
    save->setObjectName(QStringLiteral("newPreset"));
    save->setToolTip(
        QStringLiteral("Saves this picture's settings, or the parts of them you choose, as a new preset. "
                       "Right-click one of your presets to move it to a group or delete it."));
    save->setStyleSheet(QStringLiteral("QPushButton { background: #a855f7; color: white; border: none; "
                                       "border-radius: 5px; padding: 6px 12px; "
                                       "font-weight: 600; text-align: center; }QPushButton:hover { "
                                       "background: #b974ff; }QPushButton:disabled { "
                                       "background: #4a3a5c; color: #a99bb8; }"));
    save->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(save, &QPushButton::clicked, &inspector, &Inspector::savePresetRequested);
    // Inserted at the switch's own index, which pushes the switch down and puts the button above
    // it.
    layout->insertWidget(layout->indexOf(hover), save);

    list = new QWidget;
    list->setObjectName(QStringLiteral("presetList"));
    listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list);
    buildLinks(layout);
    watchHover();

    refreshers.push_back([this, hover] { hover->setChecked(document.hoverPreviewEnabled()); });
    refreshers.push_back([this] { refreshList(); });
}

void PresetsPanel::buildLinks(QVBoxLayout *layout)
{
    auto *links = new QHBoxLayout;
    links->setContentsMargins(0, 4, 0, 0);
    auto *folder = new LinkButton(QStringLiteral("Show presets folder"));
    folder->setToolTip(
        QStringLiteral("Opens the folder your presets are kept in, to back them up or share them."));
    connect(folder, &QPushButton::clicked, this,
            [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(document.presetsFolder())); });
    auto *newPictures = new LinkButton(QStringLiteral("New pictures open with…"));
    newPictures->setToolTip(
        QStringLiteral("The film and paper, or scanner, every new picture opens with in Film Edit."));
    connect(newPictures, &QPushButton::clicked, &inspector, &Inspector::newPicturesRequested);
    links->addWidget(folder);
    links->addStretch(1);
    links->addWidget(newPictures);
    layout->addLayout(links);
}

// Keeps the row under a still pointer while the action changes the panels above it.
void PresetsPanel::keepUnderPointer(QPointer<QWidget> widget, const std::function<void()> &action)
{
    // With no row to hold on to, as when a rebuild has deleted it, the action still has to run.
    if (!widget) {
        action();
        return;
    }
    QWidget *container = inspector.widget();
    // The row's height within the visible part: at 900 in the content with the scroll at 700, it
    // is 200. If the action moves the row to 1000, settle scrolls to 800 and the row is at 200
    // again.
    const int offset = widget->mapTo(container, QPoint(0, 0)).y() - inspector.verticalScrollBar()->value();
    // Stops the content from shrinking below its present height during the action; a shorter
    // content would cut the scroll range and could make the wanted position unreachable. listLeave
    // lifts this later.
    container->setMinimumHeight(std::max(container->height(), container->minimumSizeHint().height()));
    action();
    // Everything is captured by value because the second run comes after this function has
    // returned. By then the row may be gone, hence the test at the start.
    const auto settle = [this, container, widget, offset] {
        if (!widget)
            return;
        // Forces the pending layout now, so that the row's new position is read and not its old
        // one.
        container->layout()->activate();
        inspector.verticalScrollBar()->setValue(widget->mapTo(container, QPoint(0, 0)).y() - offset);
        if (widget->rect().contains(widget->mapFromGlobal(QCursor::pos())))
            QCursor::setPos(QCursor::pos());
    };
    settle();
    // Run a second time from the event loop, to catch layout changes that the action left for
    // later.
    QTimer::singleShot(0, this, settle);
}

// The hover preview: shown once the pointer rests on a row, ended when it leaves the list.
void PresetsPanel::watchHover()
{
    // Runs once the pointer has rested. The switch is tested again here, since it may have been
    // turned off during the wait.
    connect(state.timer, &QTimer::timeout, this, [this] {
        if (hoverLog()) {
            std::printf("hoverwatch: wait done, on %d, name [%s]\n", int(document.hoverPreviewEnabled()),
                        state.hovered.name.toLocal8Bit().constData());
            std::fflush(stdout);
        }
        if (!document.hoverPreviewEnabled() || state.hovered.name.isEmpty())
            return;
        // Noted before the preview is shown, because showing it can move the rows under a pointer
        // that has not moved.
        state.hoverPoint = pointerNow();
        // A copy, so that the preset shown stays the same even if the hover state changes while
        // the preview is being put on.
        const Preset preset = state.hovered;
        keepUnderPointer(state.hoveredButton, [this, preset] { document.showHoverPreview(preset); });
    });
    // Stops a waiting preview, then ends one that may be showing. With no hovered name it stops
    // there, which makes a second call harmless and keeps a leave after a click from ending
    // anything.
    const auto listLeave = [this] {
        state.timer->stop();
        if (state.hovered.name.isEmpty())
            return;
        state.hovered.name.clear();
        state.hoverPoint = QPoint(-1, -1);
        keepUnderPointer(state.hoveredButton, [this] { document.endHoverPreview(); });
        // Lets the content shrink again after 400 ms, unless a row has been entered meanwhile;
        // then the height is still needed.
        QTimer::singleShot(400, this, [this] {
            if (state.hovered.name.isEmpty())
                inspector.widget()->setMinimumHeight(0);
        });
    };
    new HoverWatch(list, {}, listLeave);
}

// Brings the list in line with the document. It collects all that the rows depend on into a list
// of strings, and returns early if that equals the last one; otherwise it throws the rows away and
// builds them again.
void PresetsPanel::refreshList()
{
    // Presets can be used only with a file open and no other file pending.
    const bool usable = !document.currentFile().isEmpty() && document.pendingFile().isEmpty();
    save->setEnabled(usable);
    const bool noFilm = document.currentLook().recipe.noFilm;
    // The common case only builds the signature and compares it: each
    // group's colour is read once, and the presets are copied for a rebuild only.
    QStringList key{usable ? QStringLiteral("1") : QStringLiteral("0"),
                    noFilm ? QStringLiteral("raw") : QStringLiteral("film")};
    QHash<QString, QString> groupColours;
    for (const Preset &p : document.presetList()) {
        if (!p.suits(noFilm))
            continue;
        const QString group = p.groupLabel();
        auto colour = groupColours.constFind(group);
        if (colour == groupColours.cend())
            colour = groupColours.insert(group, presets::presetColor(group).name());
        // Group, name, parts and colour each end at a line break, so a change in one cannot read
        // as a change in its neighbour. The order of presets counts too.
        key << group + QLatin1Char('\n') + p.name + QLatin1Char('\n') + p.parts.join(QLatin1Char(',')) +
                   QLatin1Char('\n') + *colour;
    }
    // Favourites change the stars and the top group, so they belong to the signature as well.
    key << presets::favoritePresets();
    if (key == state.listSignature)
        return;
    state.listSignature = key;
    std::vector<Preset> shown;
    for (const Preset &p : document.presetList())
        if (p.suits(noFilm))
            shown.push_back(p);

    // Hidden first, so the old rows give up their place at once, and deleted later, because this
    // may run from within a click on one of them. Only direct children are taken; what they
    // contain goes with them.
    for (QWidget *child : list->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    if (shown.empty()) {
        listLayout->addWidget(
            noteLabel(presets::noSuitingPresetsText(document.presetList(), noFilm) + QLatin1Char('.')));
        return;
    }
    QStringList groups = presets::presetGroupOrder(shown);
    bool anyFavorite = false;
    for (const Preset &p : shown)
        anyFavorite = anyFavorite || presets::isFavoritePreset(p.name);
    // Put in after the ordering, so the favourites stay on top whatever order the groups have.
    if (anyFavorite)
        groups.prepend(favoritesLabel);
    for (const QString &group : groups) {
        std::vector<Preset> members;
        // A favourite matches twice, once under the favourites heading and once in its own group,
        // and so gets two rows.
        for (const Preset &p : shown)
            if (group == favoritesLabel ? presets::isFavoritePreset(p.name) : p.groupLabel() == group)
                members.push_back(p);
        listLayout->addWidget(groupBox(group, members, usable));
    }
}

// Builds one folding group with its count in the heading. The favourites get neither colour nor
// menu, since they are no stored group.
QWidget *PresetsPanel::groupBox(const QString &group, const std::vector<Preset> &members, bool usable)
{
    auto *box = new Disclosure(buttonText(QStringLiteral("%1  (%2)").arg(group).arg(members.size())));
    if (group != favoritesLabel) {
        box->setTint(presets::presetColor(group));
        box->onMenu = [this, group](QPoint global) { groupMenu(group, global); };
    }
    const QString openKey = QStringLiteral("presets/open/") + group;
    // Closed unless the settings say otherwise. Set before onToggled is assigned, so restoring the
    // state does not write it back. The key holds the group's name, so a group under a new name
    // starts closed.
    box->setOpen(appSettings()->value(openKey, false).toBool());
    box->onToggled = [openKey](bool open) { appSettings()->setValue(openKey, open); };
    box->contentLayout->setSpacing(0);
    box->content->setCursor(Qt::PointingHandCursor);
    for (const Preset &p : members)
        box->contentLayout->addWidget(presetButton(p, group, usable));
    return box;
}

// The handlers capture by reference, which holds because exec() blocks and the locals live until
// it returns.
void PresetsPanel::groupMenu(const QString &group, QPoint global)
{
    QMenu menu;
    const QColor current = presets::presetColor(group);
    connect(menu.addAction(QStringLiteral("Color…")), &QAction::triggered, this, [&] {
        const QColor c = QColorDialog::getColor(current.isValid() ? current : QColor(120, 80, 220),
                                                &inspector, QStringLiteral("Color for %1").arg(group));
        // A cancelled dialog returns an invalid colour, which must not be stored, since an invalid
        // colour is what "No Color" sets.
        if (c.isValid())
            presets::setPresetColor(group, c);
    });
    if (current.isValid())
        connect(menu.addAction(QStringLiteral("No Color")), &QAction::triggered, this,
                [&] { presets::setPresetColor(group, QColor()); });
    // exec() returns null when the menu is closed without a choice. The reload waits for the event
    // loop, so that this handler and its menu are finished before the list is rebuilt.
    if (menu.exec(global))
        QTimer::singleShot(0, this, [this] { document.reloadPresets(); });
}

// Makes one row and ties it to the hover state, the click and the menu. The handlers hold their
// own copies of the preset, because the vector it came from is gone once refreshList returns.
QPushButton *PresetsPanel::presetButton(const Preset &p, const QString &group, bool usable)
{
    const QFontMetrics metrics(theme::smallFont());
    // Cut to 262 px with an ellipsis; the tooltip still carries the whole name.
    auto *b =
        new QPushButton(buttonText(metrics.elidedText(presetDisplayName(p, group), Qt::ElideRight, 262)));
    b->setFont(theme::smallFont());
    b->setCursor(Qt::PointingHandCursor);
    b->setEnabled(usable);
    b->setFlat(true);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setContextMenuPolicy(Qt::CustomContextMenu);
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; border-radius: "
                       "4px; padding: 4px 8px; text-align: left; }QPushButton:hover { background: "
                       "#3a3a3a; color: white; }QPushButton:pressed { background: %2; color: #181818; "
                       "}QPushButton:disabled { color: %3; }")
            .arg(theme::textColor().name(), theme::accentColor().name(), theme::faintTextColor().name()));
    // Names come from files: escaped, and marked as rich text so the escapes read as text.
    b->setToolTip(Qt::convertFromPlainText(presetTooltip(p)));
    QPointer<QWidget> guarded(b);
    new HoverWatch(b,
                   [this, p, guarded] {
                       // An Enter at the very point where the preview was shown means that the
                       // rows moved, not the pointer. Without this test each preview could bring
                       // another row under the pointer and start the next one.
                       if (!state.hovered.name.isEmpty() && pointerNow() == state.hoverPoint) {
                           if (hoverLog()) {
                               std::printf("hoverwatch: still pointer, skipped\n");
                               std::fflush(stdout);
                           }
                           return;
                       }
                       // Recorded even with previews off; only the timer depends on the switch.
                       state.hovered = p;
                       state.hoveredButton = guarded;
                       if (document.hoverPreviewEnabled())
                           state.timer->start();
                   },
                   {});
    connect(b, &QPushButton::clicked, this, [this, p, guarded] {
        state.timer->stop();
        // Cleared before applying, so that a later leave of the list finds nothing hovered and
        // does not call endHoverPreview on top of the applied preset.
        state.hovered.name.clear();
        keepUnderPointer(guarded, [this, p] { document.applyPreset(p); });
    });
    connect(b, &QPushButton::customContextMenuRequested, this,
            [this, b, p](QPoint at) { presetMenu(b, p, at); });
    return b;
}

// Runs the right-click menu of one row. A built-in preset can only be made a favourite or not;
// moving and deleting are offered for the others.
void PresetsPanel::presetMenu(QPushButton *b, const Preset &p, QPoint at)
{
    QMenu menu;
    const bool favorite = presets::isFavoritePreset(p.name);
    connect(menu.addAction(favorite ? QStringLiteral("Remove from Favorites")
                                    : QStringLiteral("★  Add to Favorites")),
            &QAction::triggered, this, [&] { presets::setFavoritePreset(p.name, !favorite); });
    if (!p.builtIn) {
        menu.addSeparator();
        QMenu *move = menu.addMenu(QStringLiteral("Move to Group"));
        QAction *none = move->addAction(QStringLiteral("No Group"));
        // The group the preset is in now is greyed out, here for none and below for a named one.
        none->setEnabled(!p.group.isEmpty());
        connect(none, &QAction::triggered, this, [&] { document.movePreset(p.name, QString()); });
        for (const QString &g : presets::PresetLibrary(document.presetsFolder()).groups()) {
            QAction *a = move->addAction(buttonText(g));
            a->setEnabled(g != p.group);
            // The group's name is copied, as the loop variable ends with each round; the rest may
            // be captured by reference because it lives until exec() returns.
            connect(a, &QAction::triggered, this, [&, g] { document.movePreset(p.name, g); });
        }
        move->addSeparator();
        connect(move->addAction(QStringLiteral("New Group…")), &QAction::triggered, this, [&] {
            bool ok = false;
            const QString name = askText(&inspector, QStringLiteral("New Preset Group"),
                                                 QStringLiteral("The new group's name:"), QString(), &ok)
                                     .trimmed();
            // A cancelled dialog and a name of nothing but spaces both leave the preset where it
            // is.
            if (ok && !name.isEmpty())
                document.movePreset(p.name, name);
        });
        connect(menu.addAction(QStringLiteral("Delete Preset…")), &QAction::triggered, this, [&] {
            if (QMessageBox::question(&inspector, QStringLiteral("Delete Preset"),
                                      QStringLiteral("Delete the preset “%1”? It goes to the "
                                                     "Recycle Bin.")
                                          .arg(p.name),
                                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
                document.deletePreset(p.name);
        });
    }
    // Any chosen action leads to a reload, even one whose dialog was then cancelled; it is put off
    // as in groupMenu.
    if (menu.exec(b->mapToGlobal(at)))
        QTimer::singleShot(0, this, [this] { document.reloadPresets(); });
}

// Made with new because the row, timer and refresher handlers go on using the panel after this
// returns.
void Inspector::buildPresets()
{
    (new PresetsPanel(*this))->build();
}
