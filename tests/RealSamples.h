#pragma once
// The real camera samples that some tests read: the folder HALVEX_SAMPLES
// names (by default ../shared/raw-samples beside the checkout). A machine
// without them skips those tests with a message; under CI (CI=true) a missing
// folder fails them, so a suite of real-sample tests cannot pass having read
// nothing.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QTest>

namespace realsamples {

// The samples folder, or an empty string where this machine has none.
inline QString folder()
{
    const QString path = qEnvironmentVariable("HALVEX_SAMPLES");
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

// A sample's path in the folder.
inline QString path(const QString &file)
{
    return QDir(folder()).filePath(file);
}

// Why the samples cannot be read here, or an empty string when they can.
inline QString missing()
{
    if (!folder().isEmpty())
        return QString();
    return QStringLiteral("the real camera samples are missing: HALVEX_SAMPLES is \"%1\"; set "
                          "HALVEX_SAMPLES_DIR when configuring")
        .arg(qEnvironmentVariable("HALVEX_SAMPLES"));
}

// Whether a missing folder is a failure rather than a skip.
inline bool required()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// One change of a damaged copy: bytes written over those at an offset, or
// XORed into them.
struct ByteChange {
    qint64 offset = 0;
    QByteArray bytes;
    bool xored = false;
};

// Writes a copy of a sample with a few bytes changed, a test's own fixture of
// damage; false when the sample cannot be read or a change falls outside it.
inline bool writeChangedCopy(const QString &file, const QString &target, const QList<ByteChange> &changes)
{
    QFile in(path(file));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = in.readAll();
    for (const ByteChange &c : changes) {
        if (c.offset < 0 || c.offset + c.bytes.size() > bytes.size())
            return false;
        for (qsizetype i = 0; i < c.bytes.size(); ++i)
            bytes[c.offset + i] = c.xored ? char(bytes[c.offset + i] ^ c.bytes[i]) : c.bytes[i];
    }
    QFile out(target);
    return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
}

} // namespace realsamples

// In a test function or initTestCase: skips it where the samples are
// missing, fails it instead under CI.
#define REQUIRE_REAL_SAMPLES()                                                                               \
    do {                                                                                                     \
        const QString samplesMissing_ = realsamples::missing();                                              \
        if (!samplesMissing_.isEmpty()) {                                                                    \
            if (realsamples::required())                                                                     \
                QFAIL(qPrintable(samplesMissing_ + QStringLiteral(" (CI=true needs them)")));                \
            QSKIP(qPrintable(samplesMissing_));                                                              \
        }                                                                                                    \
    } while (false)
