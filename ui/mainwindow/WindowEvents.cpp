// The window's own events: drags and drops, activation and closing.

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "motion/MotionDocument.h"
#include "platform/AppSettings.h"
#include "ui/library/Filmstrip.h"

#include <QCloseEvent>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

namespace {

// Only the first URL decides, so a web link in front of a file is refused. Emptiness is tested
// before first(), which needs an element.
bool firstIsLocalFile(const QMimeData *data)
{
    return data && data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile();
}

} // namespace

// Qt sends the drop only after the drag has been accepted here, so both handlers use the same
// test.
void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (firstIsLocalFile(event->mimeData()))
        event->acceptProposedAction();
}

// Opens the first file; others dropped with it are ignored.
void MainWindow::dropEvent(QDropEvent *event)
{
    if (firstIsLocalFile(event->mimeData()))
        openFile(event->mimeData()->urls().first().toLocalFile());
}

void MainWindow::changeEvent(QEvent *event)
{
    // The event comes on losing activation too; isActiveWindow leaves only the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        document->reloadPresets();
        // Choice 0 refreshes on return to the window. The others leave it to applyRatingsRefresh.
        if (appSettings()->value(QStringLiteral("ratingsRefresh"), 0).toInt() == 0)
            filmstrip->refreshFacts();
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Any answer but Yes keeps the window open, before anything is saved.
    if (motionDocument->isExporting() &&
        QMessageBox::question(this, QStringLiteral("Halvex"),
                              QStringLiteral("A clip is still being exported. Quit and cancel it?"),
                              QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::NoButton) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    appSettings()->setValue(QStringLiteral("windowGeometry"), saveGeometry());
    // restoreState must be given the same version number, 1, to accept this state.
    appSettings()->setValue(QStringLiteral("dockState"), saveState(1));
    // A floating or hidden dock's width says nothing about its docked width, so the stored one
    // stays.
    if (!foldersDock->isFloating() && foldersDock->isVisible())
        appSettings()->setValue(QStringLiteral("foldersWidth"), foldersDock->width());
    if (!developDock->isFloating() && developDock->isVisible())
        appSettings()->setValue(QStringLiteral("toolsWidth"), developDock->width());
    if (!document->currentFile().isEmpty())
        appSettings()->setValue(QStringLiteral("lastFile"), document->currentFile());
    document->saveEditsOnQuit();
    QMainWindow::closeEvent(event);
}
