/*
 * Fills the presets menu from the document's presets and settings, and passes clicks on its
 * entries to the document. A build keeps a snapshot of the preset list and of its other inputs;
 * when the document reports a change, the menu is built again if the snapshot no longer matches,
 * or once it has closed if it was open. Hovering an entry goes through a short timer before the
 * preview is shown, and an event filter turns right clicks into a small menu for favorites and
 * group colors. Both find out what an action stands for from the properties presetName and
 * presetKind.
 */
#include "ui/library/PresetsMenu.h"

#include "document/Document.h"
#include "document/DocumentChanges.h"
#include "library/PresetLibrary.h"
#include "library/PresetMarks.h"
#include "platform/AppSettings.h"
#include "recipe/RecipeParts.h"
#include "ui/AskText.h"
#include "ui/Theme.h"
#include "ui/library/LiteralText.h"

#include <QActionGroup>
#include <QColorDialog>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QWidgetAction>

using presets::Preset;

namespace {

// New pictures take the last picture's film and paper (mode 0). The Document
// has no direct setter for it: leaving Film Edit and coming back falls to
// mode 0 when the remembered choice is a preset without a name.
void lastPicturesFilm(Document &document)
{
    // In mode 0 already, so Film Edit is not switched off and on for nothing.
    if (document.newPicturesModeNow() == 0)
        return;
    // The name has to be emptied before Film Edit is left, as the way back looks at the remembered
    // choice. The order of these three calls matters.
    document.setNewPicturesPreset(QString());
    document.setNewPicturesFilmEdit(false);
    document.setNewPicturesFilmEdit(true);
}

// Everything an entry shows or carries: its actions hold copies of presets.
bool sameMenuPreset(const Preset &a, const Preset &b)
{
    // A field of Preset that entries come to use must be compared here too. Otherwise a change in
    // it goes unnoticed and the actions go on applying their old copies.
    return a.name == b.name && a.builtIn == b.builtIn && a.group == b.group && a.category == b.category &&
           a.parts == b.parts && a.look == b.look && a.recipeJson == b.recipeJson;
}

QString colorTagText(const QString &label)
{
    // The text includes alpha, so a change of opacity alone counts as a new color. styleGroupMenu
    // records its colors in the same form, and the two must stay alike or the menu would be built
    // again at each change.
    const QColor colour = presets::presetColor(label);
    return colour.isValid() ? colour.name(QColor::HexArgb) : QString();
}

} // namespace

QString presetMenuText(const QString &name)
{
    // Asks for the present favorites on each call, while addPresetAction uses the set read once
    // for the whole build.
    return presets::isFavoritePreset(name) ? QStringLiteral("★  ") + name : name;
}

PresetsMenu::PresetsMenu(Document &document, QMenu *presetsMenu, QWidget *window)
    : QObject(presetsMenu), document(document), presetsMenu(presetsMenu), window(window)
{
    // Each hover starts the 140 ms again, so sweeping over several entries previews just the one
    // the pointer rests on.
    presetHoverTimer.setSingleShot(true);
    presetHoverTimer.setInterval(140);
    connect(&presetHoverTimer, &QTimer::timeout, this, [this] {
        // The preset is looked up by name when the timer fires. If it has left the list since the
        // hover, no preview is shown.
        for (const Preset &preset : this->document.presetList()) {
            if (preset.name == hoveredPresetName) {
                this->document.showHoverPreview(preset);
                return;
            }
        }
    });
    connect(presetsMenu, &QMenu::hovered, this, &PresetsMenu::presetHovered);
    // aboutToShow comes before the menu is visible, so a change reported during this reload goes
    // to refreshPresets at once and is not put off as stale.
    connect(presetsMenu, &QMenu::aboutToShow, this, [this] { this->document.reloadPresets(); });
    connect(presetsMenu, &QMenu::aboutToHide, this, [this] {
        // The timer stops first, so that a pending hover cannot start a preview after the menu has
        // gone.
        presetHoverTimer.stop();
        this->document.endHoverPreview();
        // The rebuild waits for the next turn of the event loop. The menu is still closing here,
        // and the click that closed it may not have reached its action yet; clearing now would
        // delete that action.
        if (presetsMenuStale)
            QTimer::singleShot(0, this, [this] {
                presetsMenuStale = false;
                rebuildPresets();
            });
    });
    documentchanges::follow(document, this, Document::Area::Look, [this] { documentChanged(); });
    rebuildPresets();
}

void PresetsMenu::documentChanged()
{
    // Clearing a visible menu would remove entries under the pointer, so a change just marks it
    // stale and aboutToHide does the rebuild.
    if (presetsMenu && presetsMenu->isVisible())
        presetsMenuStale = true;
    else
        refreshPresets();
}

PresetsMenuInputs PresetsMenu::readInputs(const QStringList &taggedLabels) const
{
    // Whatever the menu shows besides the presets themselves has to be read here, because
    // refreshPresets compares this with the last build. An input left out would keep an old menu
    // on screen after it changes.
    PresetsMenuInputs in;
    // Presets can be applied only to a picture that is open, with no other file still pending.
    in.canApply = !document.currentFile().isEmpty() && document.pendingFile().isEmpty();
    in.noFilm = document.currentLook().recipe.noFilm;
    in.hoverPreview = document.hoverPreviewEnabled();
    in.favorites = presets::favoritePresets();
    in.groups = presets::PresetLibrary(document.presetsFolder()).groups();
    // Colors are read in the order of the given labels, so with builtTaggedLabels they line up one
    // to one with those the last build recorded.
    for (const QString &label : taggedLabels)
        in.colorTags.append(colorTagText(label));
    in.newPicturesMode = document.newPicturesModeNow();
    in.filmLabel = appSettings()->value(QStringLiteral("newPictures/filmLabel")).toString();
    in.newPicturesPreset = appSettings()->value(QStringLiteral("newPictures/preset")).toString();
    // Without a picture to apply to, the title stays empty, and the entry that would show it is
    // not made.
    if (in.canApply)
        in.filmTitle = document.currentFilmTitle();
    in.filmFormat = document.newPicturesFilmFormatNow();
    return in;
}

bool PresetsMenu::presetListChanged()
{
    // A list read again from unchanged files is equal to the one shown.
    if (document.presetListGeneration() == builtGeneration)
        return false;
    // A new generation does not have to mean new content, so the presets are compared one by one,
    // in order. A preset that only moved counts as a change too.
    const std::vector<Preset> &now = document.presetList();
    if (!std::equal(builtPresets.begin(), builtPresets.end(), now.begin(), now.end(), sameMenuPreset))
        return true;
    // Noting the generation makes the next check end at the first test. When the lists differ it
    // is left alone, as rebuildPresets sets it.
    builtGeneration = document.presetListGeneration();
    return false;
}

void PresetsMenu::refreshPresets()
{
    // The inputs are read just when the list is unchanged; a changed list already decides for a
    // rebuild.
    if (built && !presetListChanged() && readInputs(builtTaggedLabels) == builtInputs)
        return;
    rebuildPresets();
}

void PresetsMenu::addPresetAction(bool enabled, QMenu *menu, const Preset &preset)
{
    QAction *action = menu->addAction(literalText(
        buildFavorites.contains(preset.name) ? QStringLiteral("★  ") + preset.name : preset.name));
    // The action holds its own copy of the preset and applies it as it was when the menu was
    // built. This is why sameMenuPreset compares the look and the recipe and not just the name.
    connect(action, &QAction::triggered, this, [this, preset] { document.applyPreset(preset); });
    // Hover preview and the right-click menu recognise a preset by this property. An action
    // without it ends a running preview.
    action->setProperty("presetName", preset.name);
    action->setEnabled(enabled);
    if (!preset.parts.isEmpty()) {
        QStringList titles;
        // Going through recipeParts() gives the titles in that list's order, whatever order the
        // preset has its parts in.
        for (const RecipePart &part : recipeParts())
            if (preset.parts.contains(part.id))
                titles.append(part.title);
        action->setToolTip(QStringLiteral("Puts on: ") + titles.join(QStringLiteral(", ")));
    }
}

void PresetsMenu::styleGroupMenu(QMenu *menu, const QString &label)
{
    // Marks the submenu's title in the parent menu as a group, which lets a right click on it
    // offer a color.
    menu->menuAction()->setProperty("presetKind", label);
    // Mouse events go to the submenu under the pointer, so it needs the filter itself for right
    // clicks on its presets.
    menu->installEventFilter(this);
    connect(menu, &QMenu::hovered, this, &PresetsMenu::presetHovered);
    const QColor colour = presets::presetColor(label);
    // Label and color are recorded as a pair, with an empty text for a group without a color.
    // Skipping the uncolored ones would hide a color given to them later from refreshPresets.
    builtTaggedLabels.append(label);
    builtInputs.colorTags.append(colour.isValid() ? colour.name(QColor::HexArgb) : QString());
    if (!colour.isValid())
        return;
    QPixmap pixmap(14, 14);
    pixmap.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is made into an icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(0, 0, 0, 120), 1));
        painter.setBrush(colour);
        painter.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    }
    menu->menuAction()->setIcon(QIcon(pixmap));
    // A grey has hue -1, which is raised to 0 to be valid. Saturation is capped at 0.7 and value
    // at 0.32, so a bright tag with value 0.9 gives a dark background at 0.32, while one at 0.2
    // keeps its value.
    const QColor back =
        QColor::fromHsvF(std::max(colour.hsvHueF(), 0.0f), std::min(colour.hsvSaturationF(), 0.7f),
                         std::min(colour.valueF(), 0.32f), 1.0f);
    menu->setStyleSheet(QStringLiteral("QMenu { background-color: %1; border: 1px solid %2; }")
                            .arg(back.name(), colour.darker(130).name()));
}

void PresetsMenu::rebuildPresets()
{
    if (!presetsMenu)
        return;
    // clear() does not delete submenus, so without this loop they would pile up with each rebuild.
    // deleteLater lets a signal of theirs that is still running finish, and menus further down go
    // with their parents.
    for (QMenu *sub : presetsMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly))
        sub->deleteLater();
    presetsMenu->clear();
    built = true;
    // The entries below and the next comparison both work from this copy, so they agree on what
    // was built.
    builtPresets = document.presetList();
    builtGeneration = document.presetListGeneration();
    builtTaggedLabels.clear();
    // Read without labels, so the colors start empty. styleGroupMenu then adds one for each group
    // submenu it styles.
    builtInputs = readInputs({});
    buildFavorites = builtInputs.favorites;
    const bool canApply = builtInputs.canApply;
    // Presets that do not suit the picture's film state are left out here, and with that from the
    // favorites, groups, move, delete and new-picture entries below.
    std::vector<Preset> shown;
    for (const Preset &preset : builtPresets)
        if (preset.suits(builtInputs.noFilm))
            shown.push_back(preset);
    presetsMenu->setToolTipsVisible(true);
    // Installing the same filter again on each rebuild just moves it to the front, so an event
    // still reaches it once.
    presetsMenu->installEventFilter(this);

    bool favoritesHeader = false;
    // Favorites come in the order of the favorites list. One that is not among the shown presets
    // adds nothing, and the heading waits for the first that is.
    for (const QString &name : builtInputs.favorites) {
        for (const Preset &preset : shown) {
            if (preset.name != name)
                continue;
            if (!favoritesHeader) {
                presetsMenu->addSection(QStringLiteral("★ Favorites"));
                favoritesHeader = true;
            }
            addPresetAction(canApply, presetsMenu, preset);
        }
    }

    bool builtInHeader = false;
    // The submenu is made at the first built-in preset with this label, so a label that only user
    // presets carry leaves no empty submenu.
    for (const QString &label : presets::presetGroupOrder(shown)) {
        QMenu *sub = nullptr;
        for (const Preset &preset : shown) {
            if (!preset.builtIn || preset.groupLabel() != label)
                continue;
            if (!builtInHeader) {
                presetsMenu->addSection(QStringLiteral("Halvex"));
                builtInHeader = true;
            }
            if (!sub) {
                sub = presetsMenu->addMenu(literalText(label));
                sub->setToolTipsVisible(true);
                styleGroupMenu(sub, label);
            }
            addPresetAction(canApply, sub, preset);
        }
    }

    bool hasUserPresets = false;
    for (const Preset &preset : shown)
        hasUserPresets = hasUserPresets || !preset.builtIn;
    const QStringList &groups = builtInputs.groups;
    if (hasUserPresets || !groups.isEmpty()) {
        presetsMenu->addSection(QStringLiteral("Yours"));
        for (const Preset &preset : shown)
            if (!preset.builtIn && preset.group.isEmpty())
                addPresetAction(canApply, presetsMenu, preset);
        // Goes by the list of groups and not by the presets, so a group with nothing to show still
        // appears, with one disabled line in it.
        for (const QString &group : groups) {
            QMenu *sub = presetsMenu->addMenu(literalText(group));
            sub->setToolTipsVisible(true);
            styleGroupMenu(sub, group);
            bool any = false;
            for (const Preset &preset : shown) {
                if (!preset.builtIn && preset.group == group) {
                    addPresetAction(canApply, sub, preset);
                    any = true;
                }
            }
            if (!any)
                sub->addAction(QStringLiteral("No presets in this group yet"))->setEnabled(false);
        }
    }
    if (shown.empty())
        presetsMenu->addAction(presets::noSuitingPresetsText(document.presetList(), builtInputs.noFilm))
            ->setEnabled(false);
    presetsMenu->addSeparator();

    // The action takes ownership of the row widget through setDefaultWidget and belongs to the
    // menu, so clear() removes them together.
    auto *saveRow = new QWidgetAction(presetsMenu);
    auto *rowWidget = new QWidget;
    auto *row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(4, 3, 4, 3);
    auto *save = new QPushButton(QStringLiteral("Save Settings as Preset…"));
    save->setCursor(Qt::PointingHandCursor);
    save->setEnabled(canApply);
    save->setStyleSheet(
        QStringLiteral("QPushButton { background: #a855f7; color: white; border: none; border-radius: "
                       "4px; padding: 5px 18px; text-align: left; font-weight: 600; "
                       "}QPushButton:hover { background: %1; color: %2; }QPushButton:disabled { "
                       "background: #4a3a5c; color: #a99bb8; }")
            .arg(theme::accentColor().name(), theme::darkColor().name()));
    // A click on a button inside a widget action does not close the menu, so it is closed here.
    // The request follows on the next turn of the event loop, when the menu is out of the way.
    connect(save, &QPushButton::clicked, this, [this] {
        presetsMenu->close();
        QTimer::singleShot(0, this, &PresetsMenu::saveRequested);
    });
    row->addWidget(save);
    saveRow->setDefaultWidget(rowWidget);
    presetsMenu->addAction(saveRow);

    QAction *hover = presetsMenu->addAction(QStringLiteral("Preview Presets on Hover"));
    hover->setCheckable(true);
    hover->setChecked(builtInputs.hoverPreview);
    hover->setToolTip(
        "Rest the pointer on a preset to see it on the picture; move away and the picture is as it "
        "was. Click to apply it.");
    // triggered answers to the user and not to the setChecked above, so a rebuild does not write
    // the setting back.
    connect(hover, &QAction::triggered, this, [this](bool on) {
        document.setHoverPreviewEnabled(on);
        if (!on)
            document.endHoverPreview();
    });

    if (hasUserPresets) {
        // Its submenu for every user preset is made when it first opens.
        std::vector<std::pair<QString, QString>> userPresets; // name, group
        for (const Preset &preset : shown)
            if (!preset.builtIn)
                userPresets.emplace_back(preset.name, preset.group);
        addMovePresetEntries(presetsMenu->addMenu(QStringLiteral("Move Preset to Group")), userPresets,
                             groups);
        QMenu *remove = presetsMenu->addMenu(QStringLiteral("Delete Preset"));
        for (const Preset &preset : shown) {
            if (preset.builtIn)
                continue;
            // The label may carry the group, as in "Travel › Dusk", but the document deletes by
            // the bare name, so that is what the action keeps.
            const QString name = preset.name;
            remove->addAction(
                literalText(preset.group.isEmpty() ? name : preset.group + QStringLiteral(" › ") + name),
                this, [this, name] { document.deletePreset(name); });
        }
    }
    presetsMenu->addAction(QStringLiteral("Show Presets Folder"), this, [this] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(document.presetsFolder()));
    });
    presetsMenu->addSeparator();

    QMenu *newPictures = presetsMenu->addMenu(QStringLiteral("New Pictures Open With"));
    newPictures->setToolTipsVisible(true);
    // Action groups are exclusive: one mode or preset is ticked at a time, and the film format is
    // ticked separately. Both belong to the submenu and go with it at the next rebuild.
    auto *choice = new QActionGroup(newPictures);
    auto *format = new QActionGroup(newPictures);
    const int mode = builtInputs.newPicturesMode;
    auto addChoice = [&](const QString &text, bool checked, const QString &tip) {
        QAction *action = newPictures->addAction(text);
        action->setCheckable(true);
        action->setChecked(checked);
        action->setToolTip(tip);
        choice->addAction(action);
        return action;
    };
    // The ticks follow the mode number: 0 for the last picture's film, 1 for no film, 2 for a
    // fixed film and 3 for a preset.
    connect(addChoice(
                QStringLiteral("The Last Picture's Film and Paper"), mode == 0,
                "As before: each new picture takes the film, paper and scan of the one before it, with every "
                "slider at its default."),
            &QAction::triggered, this, [this] { lastPicturesFilm(document); });
    connect(addChoice(
                QStringLiteral("Just the RAW (No Film)"), mode == 1,
                "Each new picture opens as the RAW, with no film, to edit as a RAW developer would. The film "
                "is kept for when you turn it on."),
            &QAction::triggered, this, [this] { document.setNewPicturesFilmEdit(false); });
    const QString &filmLabel = builtInputs.filmLabel;
    if (!filmLabel.isEmpty()) {
        QAction *always =
            addChoice(QStringLiteral("Always ") + filmLabel, mode == 2,
                      QStringLiteral("Each new picture opens with this film and paper, whatever the "
                                     "last one had."));
        // In the other modes the entry stays in view, disabled, and just names the remembered
        // film.
        always->setEnabled(mode == 2);
        connect(always, &QAction::triggered, this, [this] { document.useCurrentFilmForNewPictures(); });
    }
    // Left out when the fixed film already has the title of the picture's film, as it would offer
    // what is set. It is a command and not a state, so it stays outside the exclusive group.
    if (canApply && !(mode == 2 && builtInputs.filmTitle == filmLabel)) {
        QAction *current =
            newPictures->addAction(QStringLiteral("Always This Picture's: ") + builtInputs.filmTitle);
        current->setToolTip(
            "From now on, each new picture opens with the film and paper on screen now, whatever "
            "the last one had.");
        connect(current, &QAction::triggered, this, [this] { document.useCurrentFilmForNewPictures(); });
    }
    QAction *chooseFilm = newPictures->addAction(QStringLiteral("Choose a Film and Paper…"));
    chooseFilm->setToolTip(
        QStringLiteral("Any film and paper from the library, for every new picture, with no picture open."));
    connect(chooseFilm, &QAction::triggered, this, &PresetsMenu::newPicturesRequested);
    newPictures->addSection(QStringLiteral("Film format"));
    // Each row holds the shown text, the stored key and the tooltip. The key is what is compared
    // and saved, so "120 (medium format)" can be reworded without touching the setting "120".
    const QList<std::array<QString, 3>> formats{
        {"35 mm", "35 mm",
         "New pictures start on a 35 mm frame: grain, scatter and halation at the size they have on 35 mm "
         "film."},
        {"120 (medium format)", "120",
         "New pictures start on a 120 frame, finer grain for the bigger negative."}};
    for (const auto &[text, key, tip] : formats) {
        QAction *action = newPictures->addAction(text);
        action->setCheckable(true);
        action->setChecked(QString::fromStdString(builtInputs.filmFormat) == key);
        action->setToolTip(tip);
        format->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, key = key] { document.setNewPicturesFilmFormat(key.toStdString()); });
    }
    if (!shown.empty()) {
        newPictures->addSection(QStringLiteral("A preset"));
        for (const Preset &preset : shown) {
            const QString name = preset.name;
            // The mode is tested along with the name, so a preset name left in the settings does
            // not tick an entry while another mode is on.
            QAction *action =
                addChoice(name, mode == 3 && builtInputs.newPicturesPreset == name,
                          QStringLiteral("Each new picture opens with this preset's settings."));
            connect(action, &QAction::triggered, this, [this, name] { document.setNewPicturesPreset(name); });
        }
    }
}

void PresetsMenu::addMovePresetEntries(QMenu *move,
                                       const std::vector<std::pair<QString, QString>> &userPresets,
                                       const QStringList &groups)
{
    // Hundreds of submenus would make every rebuild slow; each level is
    // filled from what this build saw the first time it is about to show.
    connect(
        move, &QMenu::aboutToShow, this,
        [this, move, userPresets, groups] {
            for (const auto &[name, group] : userPresets) {
                // A preset "Dusk" in the group "Travel" reads "Dusk  (Travel)"; one without a
                // group shows its name alone.
                QMenu *one = move->addMenu(
                    literalText(group.isEmpty() ? name : name + QStringLiteral("  (") + group + ")"));
                connect(
                    one, &QMenu::aboutToShow, this,
                    [this, one, name, group, groups] { fillMovePresetMenu(one, name, group, groups); },
                    Qt::SingleShotConnection);
            }
        },
        Qt::SingleShotConnection);
}

void PresetsMenu::fillMovePresetMenu(QMenu *one, const QString &name, const QString &presetGroup,
                                     const QStringList &groups)
{
    // An empty group name takes the preset out of its group. The place where it already is stays
    // disabled, both here and in the loop below.
    QAction *none =
        one->addAction(QStringLiteral("No Group"), this, [this, name] { document.movePreset(name, {}); });
    none->setEnabled(!presetGroup.isEmpty());
    for (const QString &group : groups)
        one->addAction(literalText(group), this, [this, name, group] { document.movePreset(name, group); })
            ->setEnabled(group != presetGroup);
    one->addSeparator();
    one->addAction(QStringLiteral("New Group…"), this, [this, name] {
        bool ok = false;
        const QString answer =
            askText(window, QStringLiteral("New Preset Group"), QStringLiteral("The new group's name:"), QString(), &ok)
                .trimmed();
        // Cancelling moves nothing, and neither does a name that leaves no folder name, such as
        // blanks. The trimmed name itself is passed on, not the folder name made from it.
        if (ok && !presets::presetGroupFolderName(answer).isEmpty())
            document.movePreset(name, answer);
    });
}

void PresetsMenu::presetHovered(QAction *action)
{
    const QString entryName = action->property("presetName").toString();
    // With hover preview off, a preset entry falls through to the end, where a preview still on
    // screen is taken down.
    if (!entryName.isEmpty() && document.hoverPreviewEnabled()) {
        hoveredPresetName = entryName;
        presetHoverTimer.start();
        return;
    }
    // The title of a submenu leaves the timer and the preview as they are, so passing over it on
    // the way to a preset causes no flicker.
    if (qobject_cast<QMenu *>(action->menu()))
        return;
    presetHoverTimer.stop();
    hoveredPresetName.clear();
    document.endHoverPreview();
}

bool PresetsMenu::eventFilter(QObject *watched, QEvent *event)
{
    auto *menu = qobject_cast<QMenu *>(watched);
    if (menu && event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton)
            return presetContextMenu(menu, mouse->position().toPoint());
    }
    if (menu && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The release is swallowed over an entry because QMenu would take it as a click and apply
        // the preset just right-clicked.
        if (mouse->button() == Qt::RightButton)
            return menu->actionAt(mouse->position().toPoint()) != nullptr;
    }
    return QObject::eventFilter(watched, event);
}

bool PresetsMenu::presetContextMenu(QMenu *menu, const QPoint &position)
{
    QAction *action = menu->actionAt(position);
    if (!action)
        return false;
    const QString entryName = action->property("presetName").toString();
    const QString kind = action->property("presetKind").toString();
    // Separators and plain commands carry neither property; the press then goes on to the menu as
    // usual.
    if (entryName.isEmpty() && kind.isEmpty())
        return false;
    QMenu context;
    if (!entryName.isEmpty()) {
        const bool favorite = presets::isFavoritePreset(entryName);
        context.addAction(favorite ? QStringLiteral("Remove from Favorites")
                                   : QStringLiteral("★  Add to Favorites"),
                          [entryName, favorite] { presets::setFavoritePreset(entryName, !favorite); });
    } else {
        context.addAction(QStringLiteral("Color…"), [this, kind] {
            const QColor tag = presets::presetColor(kind);
            // The dialog starts from the group's present color, or from a fixed purple if it has
            // none. Cancelling returns an invalid color, which must not be stored because that is
            // how "No Color" clears the tag.
            const QColor chosen = QColorDialog::getColor(tag.isValid() ? tag : QColor(120, 80, 220, 255),
                                                         window, QStringLiteral("Color for %1").arg(kind));
            if (chosen.isValid())
                presets::setPresetColor(kind, chosen);
        });
        if (presets::presetColor(kind).isValid())
            context.addAction(QStringLiteral("No Color"),
                              [kind] { presets::setPresetColor(kind, QColor()); });
    }
    // exec returns null when the small menu is dismissed, and the presets menu then stays open.
    // After a choice it closes and the presets are reloaded; favorites and colors are among the
    // inputs refreshPresets compares, so a new star or color leads to a rebuild.
    if (context.exec(menu->mapToGlobal(position))) {
        presetsMenu->close();
        QTimer::singleShot(0, this, [this] { document.reloadPresets(); });
    }
    // True even when nothing was chosen, so the press does not also act on the presets menu.
    return true;
}
