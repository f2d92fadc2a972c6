#pragma once
// Runs the program itself as a user would, in a sandbox of its own: home,
// settings, caches, data and runtime folders under one test folder, and none
// of the caller's HALVEX_* switches. Headless runs use the offscreen platform;
// window runs get a real X window under xvfb-run.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace programrun {

struct Finished {
    int code = -2;         // -2: did not start or finish in time; -1: crashed
    bool timedOut = false; // ended at the time limit; out and err hold what came until then
    QString out;
    QString err;
};

struct Options {
    bool window = false;        // under xvfb-run on a 1600 x 1000 screen
    QMap<QString, QString> env; // set after the sandbox's own
    QString workingFolder;      // the sandbox folder when empty
    QString program;            // the program beside the test's executable when empty
    int timeoutMs = 240'000;    // the run's own limits are far longer
    bool serving = false;       // this test's event loop turns while it waits,
                                // so that a loopback server of the test answers
    QStringList unset;          // variables removed last (a run without a display)
};

// The environment of a run whose folders live under root.
inline QProcessEnvironment environment(const QString &root, const Options &options = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : env.keys())
        if (name.startsWith(QStringLiteral("HALVEX_")))
            env.remove(name);
    const QDir folder(root);
    const auto own = [&](const char *name) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QDir().mkpath(path);
        // The runtime folder must be the user's alone.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    };
    env.insert(QStringLiteral("HOME"), own("home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), own("config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), own("cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), own("data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), own("run"));
    if (options.window) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    for (auto it = options.env.begin(); it != options.env.end(); ++it)
        env.insert(it.key(), it.value());
    for (const QString &name : options.unset)
        env.remove(name);
    return env;
}

// Ends a run and everything it started (xvfb-run's X server and the
// program): asked first, so that the X server removes its lock, then killed.
inline void endGroup(QProcess &process)
{
    const auto group = pid_t(process.processId());
    if (group > 0)
        ::kill(-group, SIGTERM);
    if (!process.waitForFinished(5'000)) {
        if (group > 0)
            ::kill(-group, SIGKILL);
        process.kill();
        process.waitForFinished();
    }
}

// Runs the program beside the test's executable with arguments and waits for
// it; a run that outlives the time limit is ended with all it started.
inline Finished run(const QString &root, const QStringList &arguments, const Options &options = {})
{
    const QString program = options.program.isEmpty()
                                ? QCoreApplication::applicationDirPath() + QStringLiteral("/halvex")
                                : options.program;
    QProcess process;
    // A process group of its own, so that the limit reaches the program under xvfb-run too.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });
    process.setProcessEnvironment(environment(root, options));
    process.setWorkingDirectory(options.workingFolder.isEmpty() ? root : options.workingFolder);
    // Under xvfb-run the program's own status is printed before xvfb-run
    // cleans up: xvfb-run answers 5 for a temporary folder it could not
    // remove, which says nothing of the program.
    if (options.window)
        process.start(QStringLiteral("xvfb-run"),
                      QStringList{"-a", "-s", "-screen 0 1600x1000x24", "sh", "-c",
                                  "\"$0\" \"$@\"; s=$?; printf 'halvex-run-exit: %d\\n' $s >&2; exit $s",
                                  program} +
                          arguments);
    else
        process.start(program, arguments);
    Finished finished;
    const auto finishes = [&] {
        if (!options.serving)
            return process.waitForFinished(options.timeoutMs);
        return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, options.timeoutMs);
    };
    if (!process.waitForStarted(10'000))
        return finished;
    if (finishes()) {
        finished.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    } else {
        finished.timedOut = true;
        endGroup(process);
    }
    finished.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    finished.err = QString::fromLocal8Bit(process.readAllStandardError());
    if (options.window) {
        static const QRegularExpression status(QStringLiteral("halvex-run-exit: (\\d+)\n"));
        QRegularExpressionMatch last;
        for (auto it = status.globalMatch(finished.err); it.hasNext();)
            last = it.next();
        if (last.hasMatch()) {
            if (!finished.timedOut)
                finished.code = last.captured(1).toInt();
            finished.err.remove(last.capturedStart(), last.capturedLength());
        }
    }
    return finished;
}

} // namespace programrun
