/*
 * Makes the main window's small parts: commands that run plain functions, rows of segmented
 * buttons, and docks that can float and return. A dock comes from makeDock, is filled by the
 * caller and goes to placeDock, which gives it a DockTitle and a DockSnap, both children of the
 * dock. The title's button and the snapping both act through setFloating, and the dock's
 * topLevelChanged signal keeps the button's look in step. While a floating dock is dragged,
 * DockSnap polls the mouse button and docks it once it is released over the window.
 */
#include "ui/mainwindow/WindowParts.h"

#include "platform/PointerButtons.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QCursor>
#include <QDateTime>
#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

// The menu owns the action. The function is copied into the connection, which ends when context is
// destroyed, so what it captures must live as long as context.
QAction *addMenuAction(QMenu *menu, const QString &text, const QKeySequence &key, QObject *context,
                       const std::function<void()> &fn)
{
    QAction *action = menu->addAction(text);
    action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, context, [fn] { fn(); });
    return action;
}

// The parent owns the shortcut and is also the widget that the shortcut context is judged by.
QShortcut *makeShortcut(const QKeySequence &key, QWidget *parent, const std::function<void()> &fn,
                        Qt::ShortcutContext context)
{
    auto *shortcut = new QShortcut(key, parent);
    shortcut->setContext(context);
    QObject::connect(shortcut, &QShortcut::activated, parent, [fn] { fn(); });
    return shortcut;
}

QString segmentStyle(int i, int n)
{
    // Style sheets list corners from the top left clockwise. In a row of three, button 0 is
    // rounded on the left, 1 not at all and 2 on the right.
    const QString corners = i == 0       ? QStringLiteral("5px 0 0 5px")
                            : i == n - 1 ? QStringLiteral("0 5px 5px 0")
                                         : QStringLiteral("0");
    return QStringLiteral("QPushButton { background: #333; color: #c8c8c8; border: 1px solid #444; "
                          "border-radius: %1; padding: 3px 9px; }QPushButton:checked { background: #5a5a5a; "
                          "color: white; }")
        .arg(corners);
}

// The row has no parent yet, so the caller must place it. Whether one button excludes the others
// is up to the group.
QWidget *segmentedRow(const QStringList &labels, QButtonGroup *group)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(0);
    for (int i = 0; i < labels.size(); ++i) {
        auto *button = new QPushButton(labels[i], row);
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(segmentStyle(i, int(labels.size())));
        // The id is the label's index, so group->button(i) finds a button by its place.
        group->addButton(button, i);
        layout->addWidget(button);
    }
    return row;
}

QDockWidget *makeDock(QMainWindow *window, const QString &title, const char *objectName)
{
    auto *dock = new QDockWidget(title, window);
    // saveState and restoreState know docks by this name, so it must be unique and stay the same
    // between runs.
    dock->setObjectName(QString::fromLatin1(objectName));
    return dock;
}

// Takes the finished content and puts the dock into its one allowed area. Leaving out the closable
// feature means the user can move or float the dock but not close it from its title.
void placeDock(QMainWindow *window, QDockWidget *dock, QWidget *content, Qt::DockWidgetArea area)
{
    dock->setWidget(content);
    dock->setAllowedAreas(area);
    dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    dock->setTitleBarWidget(new DockTitle(dock->windowTitle(), dock));
    window->addDockWidget(area, dock);
    // Not stored: the dock is its parent and deletes it.
    new DockSnap(dock, window);
}

DockTitle::DockTitle(const QString &title, QDockWidget *dock)
    : QWidget(dock), dock(dock), button(new QToolButton(this)), title(title)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(34, 34, 34));
    setPalette(palette);
    setCursor(Qt::SizeAllCursor);
    setFixedHeight(20);
    setToolTip(
        QStringLiteral("Drag to move the %1 onto another screen; drop it over the window to put it back")
            .arg(title.toLower()));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 1, 4, 1);
    layout->setSpacing(4);
    auto *label = new QLabel(title, this);
    label->setFont(theme::smallFont());
    QPalette labelPalette = label->palette();
    labelPalette.setColor(QPalette::WindowText, theme::faintTextColor());
    label->setPalette(labelPalette);
    layout->addWidget(label);
    layout->addStretch(1);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral(
        "QToolButton { color: #9a9a9a; border: none; padding: 0 5px; font-size: 11px; }QToolButton:hover { "
        "color: white; background: #3a3a3a; border-radius: 3px; }"));
    layout->addWidget(button);
    // topLevelChanged reports only changes, so the first look is set by hand.
    showState(false);
    connect(dock, &QDockWidget::topLevelChanged, this, &DockTitle::showState);
    // The click only changes the dock. The button's look follows through topLevelChanged, and so
    // is also right after a drag or a snap.
    connect(button, &QToolButton::clicked, this,
            [this] { this->dock->setFloating(!this->dock->isFloating()); });
}

DockTitle::~DockTitle() = default;

void DockTitle::showState(bool floating)
{
    const QString lower = title.toLower();
    if (floating) {
        button->setText(QStringLiteral("\u2199"));
        button->setToolTip(QStringLiteral("Put the %1 back in the window").arg(lower));
    } else {
        button->setText(QStringLiteral("\u2197"));
        button->setToolTip(
            QStringLiteral("Set the %1 free, to drag onto another screen (or drag this title)").arg(lower));
    }
}

// Without a probe of the caller's own, the real button state is read. The snap watches the dock
// through an event filter and lives as long as the dock does.
DockSnap::DockSnap(QDockWidget *dock, QMainWindow *window, ButtonProbe probe)
    : QObject(dock), dock(dock), window(window),
      probe(probe ? std::move(probe) : ButtonProbe(&pointer::primaryButtonDown))
{
    timer.setInterval(pollMs);
    connect(&timer, &QTimer::timeout, this, &DockSnap::check);
    dock->installEventFilter(this);
}

DockSnap::~DockSnap() = default;

// Notes moves of the floating dock and starts the polling. It always returns false, so the dock
// still handles its events.
bool DockSnap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == dock && event->type() == QEvent::Move && dock->isWindow()) {
        const std::optional<bool> down = probe();
        // Without a server to ask, every move of a floating dock counts as a
        // drag, and the drop is taken to be 300 ms of quiet.
        if (!down.has_value() || *down) {
            lastMoveMs = QDateTime::currentMSecsSinceEpoch();
            // Each move restarts the 40 ms, so check runs only when the moves pause.
            timer.start();
        }
    }
    return false;
}

// Runs every 40 ms until the drag is over. Without a readable button, a last move at 1000 ms means
// waiting until 1300 ms.
void DockSnap::check()
{
    const std::optional<bool> down = probe();
    if (down.has_value() ? *down : QDateTime::currentMSecsSinceEpoch() - lastMoveMs < quietMs)
        return;
    timer.stop();
    // The dock may have been docked in the meantime, and a hidden or minimized window is no
    // target.
    if (!dock->isFloating() || !window->isVisible() || window->isMinimized())
        return;
    const QRect frame = window->frameGeometry();
    const QPoint cursor = QCursor::pos();
    // Edges included: QRect::contains is inclusive of right() and bottom().
    if (frame.contains(cursor))
        dock->setFloating(false);
}

// QRect's bottom is top + height - 1. For a top of 100 and a height of 400 it is 499, and 499 -
// 376 = 123, so the band covers rows 100 to 123.
QRect dockTitleBand(const QRect &frame)
{
    QRect band = frame;
    band.setBottom(frame.bottom() - (frame.height() - 24));
    return band;
}

// One shared pixel is enough; an empty list gives false.
bool bandOnScreens(const QRect &band, const QList<QRect> &screens)
{
    for (const QRect &screen : screens)
        if (band.intersects(screen))
            return true;
    return false;
}
