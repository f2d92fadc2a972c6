#include "app/HdrMergeJob.h"

#include "app/CommandLine.h"
#include "document/Document.h"
#include "engine/RenderEngine.h"
#include "platform/AppData.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

// An unattended run must end: past this, the process stops with an error.
constexpr unsigned kTimeLimitSeconds = 3600;

extern "C" void timeLimitReached(int)
{
    static const char text[] = "The HDR merge did not finish within its time limit\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(1);
}

double envDecimal(const char *name, double fallback)
{
    return qEnvironmentVariableIsSet(name) ? optionDecimal(qEnvironmentVariable(name)) : fallback;
}

bool isRawPicture(const QString &path)
{
    static const QStringList plain{"jpg", "jpeg", "png", "tif", "tiff", "webp"};
    return !plain.contains(QFileInfo(path).suffix().toLower());
}

hdrdng::Options optionsOf(const CommandLine &cl)
{
    hdrdng::Options o;
    o.method = std::clamp(optionInt(cl.parser.value(cl.hdrMerge)), 0, 2);
    o.deghost = qEnvironmentVariableIsSet("HALVEX_TEST_HDR_DEGHOST")
                    ? int(optionDecimal(qEnvironmentVariable("HALVEX_TEST_HDR_DEGHOST")))
                    : 2;
    o.align = true;
    o.strength = 0.7;
    o.shadowNoise = std::clamp(envDecimal("HALVEX_TEST_HDR_NOISE", 0), 0.0, 1.0);
    o.edges = envDecimal("HALVEX_TEST_HDR_EDGES", 0.5);
    o.darkBlend = envDecimal("HALVEX_TEST_HDR_DARK", 0.3);
    o.defringe.greenAmount = envDecimal("HALVEX_TEST_HDR_GREEN", 0);
    o.bake = qEnvironmentVariableIsSet("HALVEX_TEST_HDR_BAKE");
    o.synthetic = qEnvironmentVariableIsSet("HALVEX_TEST_HDR_SYNTH");
    return o;
}

// The first picture's base name with "-HDR.dng", or the next free
// "-HDR-2.dng", "-HDR-3.dng", ... beside it.
QString targetFor(const QString &first)
{
    const QFileInfo info(first);
    const QString stem = info.absoluteDir().filePath(info.completeBaseName());
    QString target = stem + QStringLiteral("-HDR.dng");
    for (int i = 2; QFileInfo::exists(target); ++i)
        target = stem + QStringLiteral("-HDR-%1.dng").arg(i);
    return target;
}

// Decodes every picture with the first picture's decode settings and writes
// the merge; the error text, empty on success.
QString merge(Document &document, const QStringList &pictures, const hdrdng::Options &options,
              const QString &target)
{
    std::vector<DecodeKey> keys;
    const DecodeKey firstKey = document.decodeKeyFor(pictures.front());
    for (const QString &path : pictures) {
        DecodeKey key = firstKey;
        key.path = path;
        keys.push_back(key);
    }
    try {
        RenderEngine engine(makeAppData());
        const RenderEngine::HdrResult result = engine.writeHdrDng(keys, options, target);
        for (const std::string &step : result.skippedSteps)
            std::fprintf(stderr, "HDR merge: %s is not in this build and did not run\n", step.c_str());
        return {};
    } catch (const std::exception &e) {
        QFile::remove(target);
        return QStringLiteral("Could not merge to HDR: %1").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        QFile::remove(target);
        return QStringLiteral("Could not merge to HDR: unknown error");
    }
}

} // namespace

int runHdrMergeJob(Document &document, const CommandLine &cl)
{
    std::signal(SIGALRM, timeLimitReached);
    ::alarm(kTimeLimitSeconds);

    QStringList pictures;
    for (const QString &file : cl.files())
        pictures << QFileInfo(file).absoluteFilePath();
    const hdrdng::Options options = optionsOf(cl);

    // A plain image never becomes ready for the merge: refuse it at once.
    if (!isRawPicture(pictures.front())) {
        std::fprintf(stderr, "Could not merge to HDR: %s is not a RAW file\n",
                     QFileInfo(pictures.front()).fileName().toLocal8Bit().constData());
        return 1;
    }

    int exitCode = 1;
    QTimer poll;
    poll.setInterval(200);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!document.error().isEmpty()) {
            poll.stop();
            std::fprintf(stderr, "%s\n", document.error().toLocal8Bit().constData());
            QCoreApplication::exit(1);
            return;
        }
        if (!document.shown() || document.isLoading() || document.decodingNow())
            return;
        poll.stop();
        const QString target = targetFor(pictures.front());
        const QString error = merge(document, pictures, options, target);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
            QCoreApplication::exit(1);
            return;
        }
        std::fprintf(stderr, "wrote %s\n", target.toLocal8Bit().constData());
        QCoreApplication::exit(0);
    });
    document.open(pictures.front());
    poll.start();
    exitCode = QCoreApplication::exec();
    ::alarm(0);
    return exitCode;
}
