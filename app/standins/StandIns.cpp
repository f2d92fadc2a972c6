#include "app/standins/StandIns.h"

#include "app/CommandLine.h"
#include "app/DerivedDngJob.h"
#include "app/HdrMergeJob.h"
#include "app/OrvikCollectionsJob.h"
#include "motion/MovieFiles.h"
#include "platform/AppSettings.h"
#include "ui/dialogs/SettingsDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

std::function<void(const QString &)> &openObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

void notYet(const char *what)
{
    std::fprintf(stderr, "%s is not available in this build yet.\n", what);
}

} // namespace

MainWindow::MainWindow(Document &document, MotionDocument &motion, QWidget *parent,
                       const std::function<void(double, const char *)> &progress)
    : QMainWindow(parent), document_(document), motion_(motion)
{
    setMinimumSize(640, 400);
    resize(1280, 800);
    auto *placeholder = new QLabel(QStringLiteral("Halvex"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    progress(0.73, "filmstrip and folders");
    progress(0.81, "stills page");
    progress(0.97, "motion page");
}

MainWindow::~MainWindow() = default;

void MainWindow::setOpenObserver(std::function<void(const QString &)> observer)
{
    openObserver() = std::move(observer);
}

void MainWindow::openFile(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (openObserver())
        openObserver()(absolute);
    if (QFileInfo(absolute).isDir())
        return;
    if (isMovieFile(absolute)) {
        QMessageBox::information(
            this, QStringLiteral("Halvex"),
            QStringLiteral("Halvex opens photos. Video files aren't supported in this version."));
        return;
    }
    document_.open(absolute);
}

bool MainWindow::reopenLastFile()
{
    const QString last = appSettings()->value(QStringLiteral("lastFile"), QString()).toString();
    if (last.isEmpty() || !QFileInfo::exists(last) || isMovieFile(last))
        return false;
    openFile(last);
    return true;
}

bool MainWindow::settingsDialog(const QString &png)
{
    if (png.isEmpty()) {
        notYet("The Settings window");
        return false;
    }
    // Without the canvas, develop panel and filmstrip the rows they own show
    // their stored keys; the pictures are drawn, never run.
    SettingsOwners owners;
    owners.document = &document_;
    openSettingsDialog(owners, this, png);
    return true;
}

int runHeadlessJob(HeadlessJob job, Document &document, const CommandLine &commandLine)
{
    switch (job) {
    case HeadlessJob::HdrMerge:
        return runHdrMergeJob(document, commandLine);
    case HeadlessJob::OrvikCollections:
        return runOrvikCollectionsJob(commandLine);
    case HeadlessJob::DerivedDng:
        return runDerivedDngJob(document, commandLine);
    case HeadlessJob::ExportBatch: // runExportBatchJob
        break;
    }
    return 1;
}

void automationTick(StillsRunState &state, int, Document &, MainWindow &, QApplication &app,
                    const CommandLine &)
{
    if (state.flag)
        return;
    state.flag = true;
    notYet("Scripted runs");
    app.exit(1);
}
