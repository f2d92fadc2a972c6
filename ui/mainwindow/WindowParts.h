#pragma once
// The small pieces the main window is built from: menu entries and keys with
// functor commands, rows of segmented buttons, and the docks with their own
// title bar and their snapping back into the window.

#include <QKeySequence>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QButtonGroup;
class QDockWidget;
class QMainWindow;
class QMenu;
class QShortcut;
class QToolButton;

QAction *addMenuAction(QMenu *menu, const QString &text, const QKeySequence &key, QObject *context,
                       const std::function<void()> &fn);
QShortcut *makeShortcut(const QKeySequence &key, QWidget *parent, const std::function<void()> &fn,
                        Qt::ShortcutContext context = Qt::WindowShortcut);
QWidget *segmentedRow(const QStringList &labels, QButtonGroup *group);
// The style sheet of button i of n in a segmented row.
QString segmentStyle(int i, int n);

// A dock is made empty and its content is built inside it, then placed:
// moving a finished panel into a window re-applies the style sheet to every
// widget of the panel.
QDockWidget *makeDock(QMainWindow *window, const QString &title, const char *objectName);
void placeDock(QMainWindow *window, QDockWidget *dock, QWidget *content, Qt::DockWidgetArea area);

// The title bar of a dock: its title and a button that floats it or puts it back.
class DockTitle : public QWidget {
    Q_OBJECT
public:
    DockTitle(const QString &title, QDockWidget *dock);
    ~DockTitle() override;
    QToolButton *floatButton() const { return button; }

private:
    void showState(bool floating);

    QDockWidget *dock;
    QToolButton *button;
    QString title;
};

// Docks a floating dock again when the user lets go of it over the window.
// The button is read from the display server while the window manager drags;
// where it cannot be read, the dock snaps 300 ms after its last move.
class DockSnap : public QObject {
    Q_OBJECT
public:
    using ButtonProbe = std::function<std::optional<bool>()>;
    DockSnap(QDockWidget *dock, QMainWindow *window, ButtonProbe probe = {});
    ~DockSnap() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void check();
    bool waiting() const { return timer.isActive(); }

    static constexpr int pollMs = 40;
    static constexpr int quietMs = 300;

private:
    QDockWidget *dock;
    QMainWindow *window;
    ButtonProbe probe;
    QTimer timer;
    qint64 lastMoveMs = 0;
};

// The band of a floating dock where its title shows: its frame's top 24 px.
QRect dockTitleBand(const QRect &frame);
// Whether any of these screen areas shows part of the band.
bool bandOnScreens(const QRect &band, const QList<QRect> &screens);
