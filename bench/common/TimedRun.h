#pragma once
// A command run under /usr/bin/time, for the benchmarks that report a whole
// program's wall time, CPU time and peak memory (the process alone, not the
// benchmark around it).

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace benchtime {

struct Timed {
    bool ok = false; // false when the command failed or left no report
    double wall = 0; // seconds
    double cpu = 0;  // user plus system seconds
    double peakMB = 0;
};

// The report goes to `report`, a file of the benchmark's own.
inline Timed run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                 const QString &report)
{
    QFile::remove(report);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(QStringLiteral("/usr/bin/time"),
                  QStringList{QStringLiteral("-o"), report, QStringLiteral("-f"),
                              QStringLiteral("%e %U %S %M"), program} +
                      arguments);
    Timed t;
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return t;
    QFile file(report);
    if (!file.open(QIODevice::ReadOnly))
        return t;
    const QList<QByteArray> fields = file.readAll().trimmed().split(' ');
    if (fields.size() != 4)
        return t;
    t.wall = fields[0].toDouble();
    t.cpu = fields[1].toDouble() + fields[2].toDouble();
    t.peakMB = fields[3].toDouble() / 1024.0;
    t.ok = true;
    return t;
}

} // namespace benchtime
