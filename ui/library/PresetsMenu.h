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
#include <QTimer>

class Document;
class QAction;
class QMenu;
class QWidget;

// "★  " and the name for a favourite, else the name.
QString presetMenuText(const QString &name);

class PresetsMenu : public QObject {
    Q_OBJECT
public:
    PresetsMenu(Document &document, QMenu *presetsMenu, QWidget *window);

    void rebuildPresets();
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

    Document &document;
    QPointer<QMenu> presetsMenu;
    QWidget *window;
    QTimer presetHoverTimer;
    QString hoveredPresetName;
    bool presetsMenuStale = false;
};
