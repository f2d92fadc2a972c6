#include "app/Application.h"
#include "app/AutomationRun.h"
#include "app/BrandingImages.h"
#include "platform/TestSwitches.h"

#include "HalvexVersion.h"
#include "app/CommandLine.h"
#include "app/DataFolderStartup.h"
#include "app/ExportBatchJob.h"
#include "app/HeadlessJobs.h"
#include "app/MotionRun.h"
#include "app/OneShotModes.h"
#include "app/OptionChecks.h"
#include "app/ProcessLocale.h"
#include "app/Splash.h"
#include "app/StartupSteps.h"
#include "document/Document.h"
#include "film/frames/FrameRegistry.h"
#include "motion/MotionDocument.h"
#include "motion/MovieFiles.h"
#include "platform/AppData.h"
#include "platform/AppSettings.h"
#include "platform/ComputeDevice.h"
#include "platform/GpuClass.h"
#include "platform/Jobs.h"
#include "platform/SingleInstance.h"
#include "platform/TestScript.h"
#include "raw/PictureOrientation.h"
#include "recipe/EditsFile.h"
#include "recipe/UprightFrame.h"
#include "ui/Theme.h"
#include "ui/mainwindow/MainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QIcon>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

namespace {

void setIdentity()
{
    QApplication::setApplicationName(QStringLiteral("Halvex"));
    QApplication::setApplicationDisplayName(QStringLiteral("Halvex"));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(productPicture())));
    QApplication::setApplicationVersion(QStringLiteral(HALVEX_VERSION));
}

// The first batch job the command line asks for, if any.
std::optional<HeadlessJob> headlessJob(const CommandLine &cl)
{
    const bool haveFile = !cl.files().isEmpty();
    if (cl.parser.isSet(cl.hdrMerge) && haveFile)
        return HeadlessJob::HdrMerge;
    if (cl.parser.isSet(cl.orvikCollections))
        return HeadlessJob::OrvikCollections;
    if ((cl.parser.isSet(cl.denoiseDng) || cl.parser.isSet(cl.superscaleDng)) && haveFile)
        return HeadlessJob::DerivedDng;
    if (cl.parser.isSet(cl.exportBatch))
        return HeadlessJob::ExportBatch;
    return std::nullopt;
}

void resizeFromOption(QWidget &window, const QString &value)
{
    const QStringList parts = value.split(QLatin1Char('x'));
    if (parts.size() != 2)
        return;
    window.resize(parts[0].toInt(nullptr, 10), parts[1].toInt(nullptr, 10));
}

// The objects of a window run, torn down in this order: the server, the
// window (it refers to both documents), the motion document, the document
// (which saves the open picture's edits last).
struct WindowRun {
    std::unique_ptr<Document> document;
    std::unique_ptr<MotionDocument> motion;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<instance::RunningLock> lock;
    std::unique_ptr<instance::InstanceServer> server;

    ~WindowRun()
    {
        server.reset();
        window.reset();
        motion.reset();
        document.reset();
    }
};

// Only the instance holding the lock serves; a second one started at the
// same moment leaves the socket to it.
void listenForHandOvers(instance::InstanceServer &server, const instance::RunningLock &lock,
                        MainWindow &window)
{
    if (!server.listen(lock)) {
        if (lock.held())
            std::fprintf(stderr, "Files opened from outside will not reach this window: %s\n",
                         qPrintable(server.errorString()));
        return;
    }
    QObject::connect(&server, &instance::InstanceServer::pathReceived, &window,
                     [&window](const QString &path) {
                         if (!path.isEmpty())
                             window.openHandedOver(path);
                         if (window.isMinimized())
                             window.showNormal();
                         window.raise();
                         window.activateWindow();
                     });
}

// Without a display (a server, CI, a terminal over ssh) Qt has no platform
// to start on and aborts: draw off screen instead, so that --help, --version
// and the headless jobs run anywhere. A platform chosen by the user stays.
void drawOffScreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// A scripted export fails a picture whose edits file cannot be read, as the
// batch does: exported with the defaults it would pass for a success, and an
// edit option would save the defaults over the picture's own edits. False,
// with the line said, when one of the pictures the run opens is such.
bool exportEditsReadable(const CommandLine &cl, const QString &firstFile)
{
    QStringList pictures{firstFile};
    if (cl.parser.isSet(cl.then))
        pictures.append(cl.parser.value(cl.then));
    for (const QString &picture : pictures) {
        if (picture.isEmpty() || isMovieFile(picture))
            continue;
        const QString problem = editsFileProblem(QFileInfo(picture).absoluteFilePath());
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "%s: its edits file could not be read: %s\n",
                         qPrintable(QFileInfo(picture).fileName()), qPrintable(problem));
            return false;
        }
    }
    return true;
}

} // namespace

int runApplication(int &argc, char **argv)
{
    drawOffScreenWithoutDisplay();
    QApplication app(argc, argv);
    keepNumbersInCLocale();
    setIdentity();
    // Older edits files of mirrored pictures are read in the upright picture.
    uprightframe::setOrientationReader(pictureOrientation);
    theme::install(app);

    CommandLine cl;
    cl.process(app);

    if (const auto folders = testswitches::moveData())
        return runDataMoveTest(*folders);

    // A value the run cannot take ends it before anything starts.
    if (const QStringList problems = optionchecks::problems(cl); !problems.isEmpty()) {
        for (const QString &problem : problems)
            std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
        return 2;
    }

    const bool headless = cl.headless();
    const bool timing = qEnvironmentVariableIsSet("HALVEX_STARTUP_TIMES");
    const QStringList files = cl.files();
    const QString firstFile = files.value(0);

    // Unattended runs do their own work; only a start someone made by hand
    // gives its file to the instance already running.
    if (!timing && !cl.unattended() && instance::handOver(firstFile)) {
        // The window answers a clip with its refusal and comes to the front;
        // the command that asked for it did not get its work done.
        if (!firstFile.isEmpty() && isMovieFile(firstFile)) {
            std::fprintf(stderr, "%s\n", qPrintable(videoRefusalText()));
            return 1;
        }
        return 0;
    }

    if (cl.parser.isSet(cl.fetchModel))
        return fetchModelMode(cl.parser.value(cl.fetchModel));
    if (cl.parser.isSet(cl.saveExportDialog))
        return saveExportDialogMode(cl.parser.value(cl.saveExportDialog));
    if (cl.parser.isSet(cl.saveSplash))
        return saveSplashMode(cl.parser.value(cl.saveSplash));
    if (cl.parser.isSet(cl.exportTo) && !headlessJob(cl) && !exportEditsReadable(cl, firstFile))
        return 1;

    QElapsedTimer stopwatch;
    QPointer<Splash> splash; // the splash deletes itself when it has faded
    const StartupSteps steps(timing, stopwatch, splash);
    if (!headless) {
        // A run on a temporary copy of the settings could not record the new
        // folder: the files would move while every later start looked for
        // them in the old one. The move waits for a start that keeps it.
        if (!appSettings()->isTemporaryCopy())
            applyPendingDataFolderMoveAtStart(!timing && !cl.unattended());
        splash = new Splash;
    }
    stopwatch.start();
    if (splash)
        splash->show();
    steps.step("splash up", 0.02, QStringLiteral("Loading the film library…"));

    // Looking for a compute device loads the GPU drivers (about a third of a
    // second even for a software one): a batch job does it only when it
    // renders, and the window once it is shown, before it opens a picture.
    const std::optional<HeadlessJob> job = headlessJob(cl);
    // The develop panel names the preview size the graphics card allows;
    // listing the cards loads their drivers, which runs beside the film
    // library and the panels instead of inside the panel's build.
    if (!job)
        jobs::start([] { gpuTier(); });
    loadFrames(frameFolders());
    WindowRun run;
    try {
        run.document = std::make_unique<Document>(makeAppData());
    } catch (const std::exception &e) {
        // A damaged or missing film pack: nothing can render, so say which
        // file it is and stop; a window start ends as a bad start does.
        std::fprintf(stderr, "The film library could not be read: %s\n", e.what());
        return job || headless ? 1 : 2;
    }
    steps.step("film library and engine", 0.03);

    if (job) {
        if (*job != HeadlessJob::OrvikCollections)
            compute::prepare();
        return runHeadlessJob(*job, *run.document, cl);
    }

    steps.step("setting up", 0.03, QStringLiteral("Setting up the darkroom…"));
    if (cl.parser.isSet(cl.preview))
        run.document->setPreviewSize(cl.intValue(cl.preview), false);

    // A command-line export opens no other picture, so it prepares no
    // neighbour ahead; when nothing edits the picture before it, the file is
    // decoded once, for the window and the export both, and that decode
    // starts its work now, while the window is built.
    const bool movie = !files.isEmpty() && isMovieFile(firstFile);
    if (!files.isEmpty() && cl.parser.isSet(cl.exportTo) && !cl.parser.isSet(cl.then) && !movie &&
        testswitches::scriptKeys().trimmed().isEmpty()) {
        run.document->setPrintAhead(false);
        if (!cl.editsBeforeExport())
            run.document->decodeNextForExport(QFileInfo(firstFile).absoluteFilePath());
    }
    run.motion = std::make_unique<MotionDocument>(makeAppData());
    steps.step("motion", 0.04);
    run.window = std::make_unique<MainWindow>(*run.document, *run.motion, nullptr, steps.windowProgress());
    steps.step("window built", 0.97, QStringLiteral("Opening the darkroom…"));
    if (cl.parser.isSet(cl.size))
        resizeFromOption(*run.window, cl.parser.value(cl.size));
    run.window->show();
    steps.step("window shown", 1.0);
    compute::prepare();

    if (cl.parser.isSet(cl.saveSettings)) {
        const QString png = cl.parser.value(cl.saveSettings);
        QTimer::singleShot(300, &app, [&] { app.exit(run.window->settingsDialog(png) ? 0 : 1); });
        return app.exec();
    }

    if (timing)
        QTimer::singleShot(0, &app, [&app] { app.exit(0); });
    if (splash) {
        splash->raise();
        splash->finish();
    }
    if (!headless)
        run.lock = std::make_unique<instance::RunningLock>();
    run.server = std::make_unique<instance::InstanceServer>();
    if (!headless)
        listenForHandOvers(*run.server, *run.lock, *run.window);

    if (!files.isEmpty()) {
        // A scripted run opens its clip itself and shows no modal refusal.
        if (!(headless && movie))
            run.window->openFile(firstFile);
    } else if (!headless && !timing) {
        run.window->reopenLastFile();
    }

    if (cl.automationOutput() && movie) {
        startMotionRun(app, *run.motion, *run.window, cl, firstFile);
        return app.exec();
    }
    if (!headless)
        return app.exec();
    if (!files.isEmpty()) {
        const bool stillOutput =
            cl.parser.isSet(cl.screenshot) || cl.parser.isSet(cl.exportTo) || cl.parser.isSet(cl.saveLoupe);
        if (!stillOutput) {
            std::fputs("--export-lut needs a video clip\n", stderr);
            return 2;
        }
        return automation::runStillsAutomation(app, cl, *run.document, *run.window);
    }
    std::fputs("--screenshot and --export need a file\n", stderr);
    return 2;
}
