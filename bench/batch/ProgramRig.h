#pragma once
// What the benchmarks that run the program share: a folder of their own for
// its settings, caches and outputs, a copy of the 2 MP chart of the shared
// samples in it (HALVEX_SAMPLES, else the folder the build was set up with),
// and the environment that keeps the program's settings in that folder.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace programrig {

inline QTemporaryDir &folder()
{
    static QTemporaryDir dir;
    return dir;
}

// Copied, not linked: the benchmarks write the picture's edits file beside it.
inline QString chartCopy()
{
    static const QString path = [] {
        const QString samples = qEnvironmentVariable("HALVEX_SAMPLES", QStringLiteral(HALVEX_SAMPLES_DIR));
        const QString p = folder().filePath(QStringLiteral("chart.dng"));
        QFile::copy(QDir(samples).filePath(QStringLiteral("canon-eos-550d-magiclantern-colorchart.dng")), p);
        return p;
    }();
    return path;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder().filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), folder().filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), folder().filePath(QStringLiteral("data")));
    return env;
}

} // namespace programrig
