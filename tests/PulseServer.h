#pragma once
// A private PulseAudio server for sound tests: one null sink on a socket in a
// runtime folder of its own, whose monitor parec can record into a file from
// the start. Clients reach it through PULSE_SERVER (see address()); the server
// ends with this object. Without the pulseaudio program nothing starts and
// problem() says why.
//
// An idle null sink plays in blocks of up to two seconds, so a recording
// begun later waits that long for its first sound; one begun with the server
// has it at its own low latency by the time a test plays.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

class PulseServer {
public:
    explicit PulseServer(bool recordMonitor = false)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (program.isEmpty()) {
            why =
                QStringLiteral("pulseaudio is not installed (Debian packages pulseaudio, pulseaudio-utils)");
            return;
        }
        if (!folder.isValid()) {
            why = QStringLiteral("no temporary folder for the sound server");
            return;
        }
        QFile::setPermissions(folder.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
        env.insert(QStringLiteral("HOME"), folder.path()); // its cookie and state stay in the folder
        env.remove(QStringLiteral("PULSE_SERVER"));
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::MergedChannels);
        // The socket lives in a folder only this user can enter, so its clients need no cookie.
        server.start(program,
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                      QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=halvex_test"),
                      QStringLiteral("-L"),
                      QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socketPath()});
        const bool up =
            server.waitForStarted(5000) &&
            QTest::qWaitFor(
                [this] { return QFile::exists(socketPath()) || server.state() == QProcess::NotRunning; },
                10000);
        if (!up || server.state() != QProcess::Running) {
            why = QStringLiteral("the sound server did not start: ") +
                  QString::fromLocal8Bit(server.readAll()).trimmed();
            stop();
            return;
        }
        const QString recorderProgram = QStandardPaths::findExecutable(QStringLiteral("parec"));
        if (!recordMonitor || recorderProgram.isEmpty())
            return;
        env.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(address()));
        recorder.setProcessEnvironment(env);
        recorder.start(recorderProgram,
                       {QStringLiteral("--raw"), QStringLiteral("--device=halvex_test.monitor"),
                        QStringLiteral("--format=float32le"), QStringLiteral("--channels=2"),
                        QStringLiteral("--rate=%1").arg(kRecordRate), QStringLiteral("--latency-msec=20"),
                        folder.filePath(QStringLiteral("monitor.raw"))});
        if (recorder.waitForStarted(5000))
            recordingPath = folder.filePath(QStringLiteral("monitor.raw"));
    }

    ~PulseServer() { stop(); }

    bool running() const { return why.isEmpty(); }
    QString problem() const { return why; }
    // The value of PULSE_SERVER that reaches this server.
    QByteArray address() const { return "unix:" + socketPath().toLocal8Bit(); }
    // The file of everything the sink played since the server started, as
    // interleaved stereo 32-bit floats at kRecordRate; empty when not asked
    // for or without parec.
    QString recording() const { return recordingPath; }
    static constexpr int kRecordRate = 48000;

private:
    QString socketPath() const { return folder.filePath(QStringLiteral("native")); }

    static void end(QProcess &process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    void stop()
    {
        end(recorder);
        end(server);
    }

    QTemporaryDir folder;
    QProcess server;
    QProcess recorder;
    QString recordingPath;
    QString why;
};
