#pragma once
// The window's Presets menu: the presets that suit the edit mode, favourites
// first, then the built-in groups and the user's own; a rest on an entry
// previews it, a right click manages favourites and colour tags; below, the
// commands that save, move, delete and find presets and the choice of how
// new pictures open. The window owns the menu and hands it over here.

#include "library/Preset.h"

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <string>
#include <utility>
#include <vector>

class Document;
class QAction;
class QMenu;
class QWidget;

// "★  " and the name for a favourite, else the name.
QString presetMenuText(const QString &name);

// What the menu shows besides the preset list, read from the document and the
// settings store. A document change rebuilds the menu only when this or the
// preset list differs from what the last build used.
struct PresetsMenuInputs {
    bool canApply = false;
    bool noFilm = false;
    bool hoverPreview = false;
    QStringList favorites;
    QStringList groups;    // the group folders on disk
    QStringList colorTags; // the tag of each group submenu's label, in build order
    int newPicturesMode = 0;
    QString filmLabel; // the stored new-picture film and paper
    QString newPicturesPreset;
    QString filmTitle; // the current picture's film and paper
    std::string filmFormat;

    bool operator==(const PresetsMenuInputs &) const = default;
};

class PresetsMenu : public QObject {
    Q_OBJECT
public:
    PresetsMenu(Document &document, QMenu *presetsMenu, QWidget *window);

    // Empties and refills the menu, whatever changed.
    void rebuildPresets();
    // Rebuilds the menu when what it shows has changed since the last build.
    void refreshPresets();
    QMenu *menu() const { return presetsMenu; }
    QString hoveredName() const { return hoveredPresetName; }
    bool stale() const { return presetsMenuStale; }

    bool eventFilter(QObject *watched, QEvent *event) override;
    bool presetContextMenu(QMenu *menu, const QPoint &position);
    void presetHovered(QAction *action);

signals:
    // The window opens the Save Settings as Preset dialog.
    void saveRequested();
    // The window opens the New Pictures Open With dialog.
    void newPicturesRequested();

private:
    void addPresetAction(bool enabled, QMenu *menu, const presets::Preset &preset);
    void styleGroupMenu(QMenu *menu, const QString &label);
    void documentChanged();
    PresetsMenuInputs readInputs(const QStringList &taggedLabels) const;
    bool presetListChanged();
    void addMovePresetEntries(QMenu *move, const std::vector<std::pair<QString, QString>> &userPresets,
                              const QStringList &groups);
    void fillMovePresetMenu(QMenu *one, const QString &name, const QString &presetGroup,
                            const QStringList &groups);

    Document &document;
    QPointer<QMenu> presetsMenu;
    QWidget *window;
    QTimer presetHoverTimer;
    QString hoveredPresetName;
    bool presetsMenuStale = false;

    // What the last build showed, to tell whether a change needs a new one.
    bool built = false;
    PresetsMenuInputs builtInputs;
    QStringList builtTaggedLabels;
    std::vector<presets::Preset> builtPresets;
    quint64 builtGeneration = 0;
    // Favourites read once per build, for the entries' stars.
    QStringList buildFavorites;
};
