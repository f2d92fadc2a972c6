#pragma once
// Shared helpers of the film tests: the shipped pack beside the test
// programs, the broken packs the generator writes, and error texts.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <stdexcept>

namespace filmtest {

inline QString shippedPacks()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("packs"));
}

// Runs the pack generator's broken-pack mode into folder.
inline bool writeBrokenPacks(const QString &folder)
{
    QProcess generator;
    generator.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("halvex_packgen")),
                    {QStringLiteral("--broken"), folder});
    return generator.waitForFinished(60000) && generator.exitStatus() == QProcess::NormalExit &&
           generator.exitCode() == 0;
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a test fixture");
}

inline void writeJson(const QString &path, const QJsonObject &o)
{
    writeFile(path, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The text of the runtime error the call throws, or an empty string.
template <typename F> QString errorOf(F &&call)
{
    try {
        call();
    } catch (const std::runtime_error &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace filmtest
