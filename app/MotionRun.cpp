#include "app/MotionRun.h"

#include "app/CommandLine.h"
#include "motion/MotionDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Nobody watches a scripted run: past this it stops with an error.
constexpr unsigned kRunTimeLimitSeconds = 1800;

extern "C" void motionRunTimedOut(int)
{
    static const char text[] = "error: the run did not finish within its time limit\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(1);
}

struct MotionRun {
    int step = 0; // 0 seek, 1 play, 2 report and LUT, 3 export, 4 finish, 5 done
    int idleTicks = 0;
    int framesShown = 0;
    QElapsedTimer clock;
    bool warned = false;
};

bool idle(const MotionDocument &motion)
{
    return !motion.picture().isNull() && !motion.isOpening() && !motion.renderBusy() &&
           !motion.isMetering() && !motion.isExporting() && !motion.isWritingLut() && !motion.isPlaying();
}

double seconds(const QElapsedTimer &clock)
{
    return clock.isValid() ? clock.elapsed() / 1000.0 : 0.0;
}

QString absolute(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}

void printError(const QString &notice)
{
    std::fprintf(stderr, "error: %s\n", notice.toLocal8Bit().constData());
    std::fflush(stderr);
}

// One tick of the script; returns the exit code once the run is over.
std::optional<int> tick(MotionRun &run, MotionDocument &motion, QWidget &window, const CommandLine &cl)
{
    if (!motion.noticeText().isEmpty() && !motion.clipInfo()) {
        printError(motion.noticeText());
        return 1;
    }
    run.idleTicks = idle(motion) ? run.idleTicks + 1 : 0;
    const QCommandLineParser &p = cl.parser;
    if (run.step == 2 && motion.isPlaying() && run.clock.elapsed() >= p.value(cl.play).toDouble() * 1000)
        motion.pause();
    if (run.idleTicks <= 2)
        return std::nullopt;

    // The 8-bit clip's notice is advice: said once as a warning, and the
    // run goes on to succeed.
    const bool advice = motion.noticeText() == MotionDocument::eightBitClipNotice();
    if (advice && !run.warned) {
        run.warned = true;
        std::fprintf(stderr, "warning: %s\n", motion.noticeText().toLocal8Bit().constData());
    }
    if (run.step == 0) {
        run.step = 1;
        if (p.isSet(cl.at)) {
            motion.seek(p.value(cl.at).toDouble());
            run.idleTicks = 0;
            return std::nullopt;
        }
    }
    if (run.step == 1) {
        run.step = 2;
        if (p.isSet(cl.play)) {
            run.framesShown = 0;
            run.clock.start();
            motion.play();
            run.idleTicks = 0;
            return std::nullopt;
        }
    }
    if (run.step == 2) {
        run.step = 3;
        if (p.isSet(cl.play)) {
            const double s = seconds(run.clock);
            std::printf(
                "played %.1f s: %d frames shown, %.1f fps (the clip is %.3f fps); %.2f s of sound handed "
                "to the speakers\n",
                s, run.framesShown, run.framesShown / std::max(s, 0.001),
                motion.clipInfo() ? motion.clipInfo()->frameRate : 0.0, motion.sound().secondsHanded());
        }
        // The table first and the movie once it is written, so that the
        // run's last line names the movie whichever job is quicker.
        if (p.isSet(cl.exportLut)) {
            motion.exportLUT(absolute(p.value(cl.exportLut)));
            run.idleTicks = 0;
            return std::nullopt;
        }
    }
    if (run.step == 3) {
        run.step = 4;
        if (p.isSet(cl.exportTo)) {
            MotionLook look = motion.currentLook();
            look.codec = p.value(cl.codec) == QLatin1String("hevc") ? HEVC10 : ProRes422HQ;
            motion.setLook(look);
            run.clock.start();
            motion.exportTo(absolute(p.value(cl.exportTo)));
            run.idleTicks = 0;
            return std::nullopt;
        }
    }
    if (run.step == 4) {
        run.step = 5;
        if (p.isSet(cl.exportTo))
            std::printf("export took %.1f s\n", seconds(run.clock));
        if (p.isSet(cl.screenshot))
            window.grab().save(p.value(cl.screenshot));
        if (p.isSet(cl.savePreview))
            motion.picture().save(p.value(cl.savePreview));
        std::printf("%s  %.0f ms\n", motion.statusText().toLocal8Bit().constData(),
                    motion.gradeMilliseconds());
        std::fflush(stdout);
        if (!motion.noticeText().isEmpty() && !advice) {
            printError(motion.noticeText());
            return 1;
        }
        return 0;
    }
    return std::nullopt;
}

} // namespace

void startMotionRun(QApplication &app, MotionDocument &motion, QWidget &window,
                    const CommandLine &commandLine, const QString &clip)
{
    std::signal(SIGALRM, motionRunTimedOut);
    ::alarm(kRunTimeLimitSeconds);

    auto run = std::make_shared<MotionRun>();
    QObject::connect(&motion, &MotionDocument::frameChanged, &app, [run] { ++run->framesShown; });
    motion.sound().setMuted(true);
    // The window does not open movies: the run opens its clip itself.
    motion.open(absolute(clip));
    // Without a motion viewer in the window nothing would ask for a frame:
    // the run then renders at the clip's own size.
    QObject::connect(&motion, &MotionDocument::changed, &app, [&motion] {
        if (motion.clipInfo() && !motion.isOpening() && !motion.renderSize().isValid())
            motion.setViewSize(QSize(motion.clipInfo()->width, motion.clipInfo()->height));
    });

    auto *timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, &app, [run, timer, &app, &motion, &window, &commandLine] {
        if (const std::optional<int> code = tick(*run, motion, window, commandLine)) {
            timer->stop();
            app.exit(*code);
        }
    });
    timer->start(100);
}
