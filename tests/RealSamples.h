#pragma once
// The real camera samples that some tests read: the folder HALVEX_SAMPLES
// names (by default ../shared/raw-samples beside the checkout). A machine
// without them skips those tests with a message; under CI (CI=true) a missing
// folder fails them, so a suite of real-sample tests cannot pass having read
// nothing.

#include <QDir>
#include <QFileInfo>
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
