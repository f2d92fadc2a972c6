/*
 * Runs folder moves behind a progress dialog: the scheduled one at start-up, and a test one
 * between two folders named in a value. Both give the move a callback that takes progress in
 * thousandths and processes events itself, so the dialog can repaint before the move returns.
 * Notes about a failed move go to standard error.
 */
#include "app/DataFolderStartup.h"

#include "platform/DataFolderMove.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

void reportOnStandardError(const MoveOutcome &outcome)
{
    for (const QString &note : outcome.notes)
        std::fprintf(stderr, "%s\n", note.toLocal8Bit().constData());
}

} // namespace

void applyPendingDataFolderMoveAtStart(bool interactive)
{
    const MoveOutcome outcome = applyPendingDataFolderMove([](const QString &pendingFolder) -> MoveProgress {
        // Shared because the returned callback outlives this lambda: its captured copy keeps the
        // dialog alive for as long as the move holds the callback.
        auto dialog = std::make_shared<QProgressDialog>(
            QStringLiteral("Moving Halvex's cache to %1…").arg(QDir::toNativeSeparators(pendingFolder)),
            QString(), 0, 1000);
        dialog->setWindowTitle(QStringLiteral("Halvex"));
        // A move expected to take less than 300 ms shows no dialog.
        dialog->setMinimumDuration(300);
        return [dialog](int permille) {
            dialog->setValue(permille);
            QCoreApplication::processEvents();
            if (permille >= 1000)
                dialog->close();
        };
    });
    if (outcome.ok())
        return;
    reportOnStandardError(outcome);
    // The box blocks until it is dismissed, so a run without a watcher has to pass false.
    if (interactive)
        QMessageBox::warning(nullptr, QStringLiteral("Halvex"), outcome.notes.join(QLatin1Char('\n')));
}

int runDataMoveTest(const QString &value)
{
    const QStringList parts = value.split(QLatin1Char('|'));
    // The size test comes first, so parts[0] and parts[1] are read only when both exist;
    // "/a|/b|/c" splits into three and is refused. Only the source has to be an existing folder.
    const bool usable = parts.size() == 2 && !parts[0].isEmpty() && !parts[1].isEmpty() &&
                        QDir::isAbsolutePath(parts[0]) && QDir::isAbsolutePath(parts[1]) &&
                        QFileInfo(parts[0]).isDir();
    if (!usable) {
        std::fprintf(stderr, "HALVEX_TEST_MOVE_DATA needs two absolute folders, the source first: "
                             "/from/folder|/to/folder\n");
        return 2;
    }
    const QString &source = parts[0];
    const QString &target = parts[1];

    QProgressDialog dialog(QStringLiteral("Moving…"), QString(), 0, 1000);
    // Measured before the move, while the source still holds its files.
    const qint64 total = folderSize(source);
    QElapsedTimer clock;
    clock.start();
    qint64 handled = 0;
    const MoveOutcome outcome = moveFolder(
        source, target,
        [&dialog](int permille) {
            dialog.setValue(permille);
            QCoreApplication::processEvents();
        },
        &handled, total);
    // Printed before the outcome is looked at, so a failed move gives this line too; the exit code
    // tells them apart.
    std::printf("moved %lld bytes in %lld ms\n", static_cast<long long>(handled),
                static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
    dialog.close();
    reportOnStandardError(outcome);
    return outcome.ok() ? 0 : 1;
}
