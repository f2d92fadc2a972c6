// Deleting pictures: to the Trash with their edits files and XMP sidecars,
// after one or two questions; the open picture is let go first.

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "library/BatchRename.h"
#include "platform/AppSettings.h"
#include "platform/Trash.h"
#include "recipe/EditsFile.h"
#include "ui/library/Filmstrip.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

// Asks once or twice, lets go of the open picture if it is in the list, then moves each file with
// its companions and takes the moved ones off the strip. Until the last question is answered,
// nothing on disk or in the Document changes. When deleteAnswer is set it stands in for the boxes:
// it gets both questions and, at the end, the failure report.
void MainWindow::deletePictures(const QStringList &files)
{
    if (files.isEmpty())
        return;
    const bool one = files.size() == 1;
    const QString name =
        one ? QFileInfo(files.first()).fileName() : QStringLiteral("these %1 pictures").arg(files.size());
    const QString title = QStringLiteral("Delete from Disk");
    const QString key = QStringLiteral("delete/askTwice");
    bool askTwice = appSettings()->value(key, true).toBool();

    const QString first = QStringLiteral("Are you sure you want to delete %1?").arg(name);
    bool go = false;
    if (deleteAnswer) {
        go = deleteAnswer(first);
    } else {
        QMessageBox box(QMessageBox::Question, title, first, QMessageBox::Cancel, this);
        box.setInformativeText(QStringLiteral(
            "They are moved to the Recycle Bin, with their Halvex edits. You can get them back from there."));
        QPushButton *remove = box.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        auto *check = new QCheckBox(QStringLiteral("Ask a second time before deleting"));
        check->setChecked(askTwice);
        box.setCheckBox(check);
        box.setDefaultButton(QMessageBox::Cancel);
        box.exec();
        askTwice = check->isChecked();
        // Stored before the answer is looked at, so a changed tick is kept even after Cancel. It
        // also counts at once: unticking it here skips the second question for this very delete.
        appSettings()->setValue(key, askTwice);
        // Closing the box or pressing Escape does not give the Delete button, so it counts as no.
        go = box.clickedButton() == remove;
    }
    if (!go)
        return;
    if (askTwice) {
        const QString second = QStringLiteral("Are you positive? %1 will be moved to the Recycle Bin.")
                                   .arg(one ? name : QStringLiteral("All %1 pictures").arg(files.size()));
        if (deleteAnswer) {
            if (!deleteAnswer(second))
                return;
        } else {
            QMessageBox box(QMessageBox::Warning, title, second, QMessageBox::Cancel, this);
            box.setInformativeText(
                QStringLiteral("Uncheck the box in the first question to stop this second one."));
            QPushButton *yes = box.addButton(QStringLiteral("Yes, Delete"), QMessageBox::DestructiveRole);
            box.setDefaultButton(QMessageBox::Cancel);
            box.exec();
            if (box.clickedButton() != yes)
                return;
        }
    }

    if (!document->currentFile().isEmpty()) {
        // Absolute paths are compared so that a relative spelling in the list still finds the open
        // picture.
        const QString open = QFileInfo(document->currentFile()).absoluteFilePath();
        for (const QString &file : files)
            if (QFileInfo(file).absoluteFilePath() == open) {
                // Its edits are not written again once it has gone (the
                // Document saves nothing for a path that no longer exists).
                document->markSaved();
                // The whole list is passed, not just this file; when no next picture comes back,
                // none is opened.
                const QString next = filmstrip->nextAfter(files);
                if (!next.isEmpty())
                    document->open(next);
                break;
            }
    }

    QStringList deleted, failed;
    for (const QString &file : files) {
        // A file that is already gone counts as deleted, so its leftover edits and sidecars still
        // go and its tile leaves the strip. The picture goes first: when it cannot be moved, its
        // companions stay with it.
        if (!QFileInfo::exists(file) || trash::moveToTrash(file)) {
            deleted.append(file);
            for (const QString &edits : {editsFilePath(file), fallbackEditsFilePath(file)})
                if (QFileInfo::exists(edits))
                    trash::moveToTrash(edits);
            // Its XMP sidecars (title, keywords, rating) go with it, the
            // same ones a rename moves; left behind they would be given to
            // the next picture of that name.
            for (const QString &follower : metadata::renameFollowers(file))
                if (follower != editsFilePath(file))
                    trash::moveToTrash(follower);
        } else {
            failed.append(QFileInfo(file).fileName());
        }
    }
    // Only what went is removed; a picture that failed keeps its tile.
    filmstrip->removeFiles(deleted);
    if (failed.isEmpty())
        return;
    const QString report =
        QStringLiteral("These could not be moved to the Recycle Bin (open in another program, or "
                       "the folder is read-only):\n%1")
            .arg(failed.join(QLatin1Char('\n')));
    if (deleteAnswer)
        deleteAnswer(report);
    else
        QMessageBox::warning(this, title, report, QMessageBox::Ok);
}
