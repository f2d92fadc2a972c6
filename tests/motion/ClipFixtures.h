#pragma once
// The test clips, made by make_clips.sh with the ffmpeg command line, and
// small helpers that ask ffmpeg and ffprobe.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <string>

namespace clipfixtures {

// Runs a program and returns its standard output; throws when it fails.
// No time limit of its own: on a busy machine making the clips can take
// minutes, and the test's own timeout still ends a hung run.
inline QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error((program + " failed: " + process.readAllStandardError()).toStdString());
    return process.readAllStandardOutput();
}

// The folder of the clips. Under CTest one fixture makes them once for every
// clip test (HALVEX_CLIP_FIXTURES names its folder): making them takes a
// dozen ffmpeg runs, seconds on a small machine, in each test otherwise. A
// test run by hand makes its own on first use.
inline QString folder()
{
    const QString shared = qEnvironmentVariable("HALVEX_CLIP_FIXTURES");
    if (!shared.isEmpty())
        return shared;
    static std::unique_ptr<QTemporaryDir> dir = [] {
        auto made = std::make_unique<QTemporaryDir>();
        const QString script = qEnvironmentVariable("HALVEX_TEST_SOURCE") + "/tests/motion/make_clips.sh";
        run("/bin/sh", {script, made->path()});
        return made;
    }();
    return dir->path();
}

inline std::string clip(const char *name)
{
    return (folder() + "/" + name).toStdString();
}

// ffprobe's value of one entry of the first video stream, e.g. "stream_side_data=rotation".
inline QString probeEntry(const std::string &path, const QString &entry, const QString &stream = "v:0")
{
    return QString::fromUtf8(
               run("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries", entry, "-of",
                               "default=noprint_wrappers=1:nokey=1", QString::fromStdString(path)}))
        .trimmed();
}

} // namespace clipfixtures
