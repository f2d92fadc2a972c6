/*
 * Merges a bracket of RAW pictures into an HDR DNG from the command line. The job turns the option
 * texts and test switches into merge options, refuses a first picture with a plain image suffix,
 * then hands the Document to documentjob::runUntilWritten with two callbacks: one tells when the
 * merge may start, the other starts it. A SIGALRM timer, set before the work and cleared after it,
 * bounds the whole wait.
 */
#include "app/HdrMergeJob.h"

#include "app/CommandLine.h"
#include "app/DocumentJobRun.h"
#include "document/Document.h"
#include "engine/RenderEngine.h"
#include "platform/AppData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

// An unattended run must end: past this, the process stops with an error.
constexpr unsigned kMergeTimeLimitSeconds = 3600;

// Runs as a signal handler, so it keeps to write() and _exit(), which POSIX allows there; stdio or
// exit() could deadlock on a lock the interrupted code holds.
extern "C" void timeLimitReached(int)
{
    static const char text[] = "The HDR merge did not finish within its time limit\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(1);
}

bool isRawPicture(const QString &path)
{
    static const QStringList plain{"jpg", "jpeg", "png", "tif", "tiff", "webp"};
    return !plain.contains(QFileInfo(path).suffix().toLower());
}

} // namespace

hdrdng::Options hdrMergeOptions(const QString &method, const testswitches::HdrMerge &switches)
{
    const auto decimal = [](const std::optional<QString> &text, double fallback) {
        return text ? optionDecimal(*text) : fallback;
    };
    hdrdng::Options o;
    // A method out of range is pulled to the nearest end, so 5 becomes 2.
    o.method = std::clamp(optionInt(method), 0, 2);
    o.deghost = switches.deghost ? int(optionDecimal(*switches.deghost)) : 2;
    o.align = true;
    o.strength = 0.7;
    o.shadowNoise = std::clamp(decimal(switches.shadowNoise, 0), 0.0, 1.0);
    o.edges = decimal(switches.edges, 0.5);
    o.darkBlend = decimal(switches.darkBlend, 0.3);
    o.defringe.greenAmount = decimal(switches.green, 0);
    o.bake = switches.bake;
    o.synthetic = switches.synthetic;
    return o;
}

int runHdrMergeJob(Document &document, const CommandLine &cl)
{
    std::signal(SIGALRM, timeLimitReached);
    ::alarm(kMergeTimeLimitSeconds);

    // Must not end up empty, since front() is read below.
    QStringList pictures;
    for (const QString &file : cl.files())
        pictures << QFileInfo(file).absoluteFilePath();
    const hdrdng::Options options = hdrMergeOptions(cl.parser.value(cl.hdrMerge), testswitches::hdrMerge());

    // A plain image never becomes ready for the merge: refuse it at once.
    if (!isRawPicture(pictures.front())) {
        std::fprintf(stderr, "Could not merge to HDR: %s is not a RAW file\n",
                     QFileInfo(pictures.front()).fileName().toLocal8Bit().constData());
        return 1;
    }

    using documentjob::Readiness;
    const int exitCode = documentjob::runUntilWritten(
        document, pictures.front(),
        [&] { return document.canRemoveNoise() ? Readiness::Start : Readiness::Wait; },
        [&] { document.mergeToHdr(pictures, options); });
    ::alarm(0);
    return exitCode;
}
