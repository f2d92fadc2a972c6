/*
 * Finds the ORVIK program, or asks the user for it once, and starts it on the given path; a found
 * program skips both dialogs.
 */
#include "ui/mainwindow/ShowInOrvik.h"

#include "platform/AppSettings.h"
#include "platform/CatalogProgram.h"

#include <QFileDialog>
#include <QMessageBox>

bool showInOrvik(const QString &path, QWidget *parent)
{
    QString executable = orvik::findOrvik();
    if (executable.isEmpty()) {
        QMessageBox::information(
            parent, QStringLiteral("Show in ORVIK"),
            QStringLiteral(
                "ORVIK wasn't found on this PC. Show Halvex where ORVIK is, and it will remember."),
            QMessageBox::Ok);
        executable = QFileDialog::getOpenFileName(parent, QStringLiteral("Where is ORVIK?"), QString(),
                                                  QStringLiteral("ORVIK (ORVIK*);;Programs (*)"));
        // A cancelled dialog gives an empty string: nothing is stored, so a later call that finds
        // no ORVIK asks again.
        if (executable.isEmpty())
            return false;
        // Remembered as chosen: the next search takes it only when it is a
        // trusted executable.
        appSettings()->setValue(QStringLiteral("orvikPath"), executable);
    }
    // The result is the start's own, whichever way the program was found.
    return orvik::startOrvik(executable, path);
}
