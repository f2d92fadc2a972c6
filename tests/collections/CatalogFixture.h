#pragma once
// Builds the test catalog database from tests/collections/catalog.sql with the
// sqlite3 shell, plus any variant statements, and reads it back.

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace fixture {

inline QString sqlScript()
{
    return qEnvironmentVariable("HALVEX_TEST_SOURCE") + "/tests/collections/catalog.sql";
}

// Runs SQL text through the sqlite3 shell on the database; its output.
inline QString sqlite(const QString &database, const QString &sql, bool *ok = nullptr)
{
    QProcess shell;
    shell.start("sqlite3", {"-batch", database});
    shell.write(sql.toUtf8());
    shell.closeWriteChannel();
    const bool finished = shell.waitForFinished(60'000);
    if (ok)
        *ok = finished && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0 &&
              shell.readAllStandardError().isEmpty();
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// A fresh catalog at path: the script, then the variant's statements.
inline bool makeCatalog(const QString &path, const QString &variant = {})
{
    QFile script(sqlScript());
    if (!script.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    sqlite(path, QString::fromUtf8(script.readAll()) + '\n' + variant, &ok);
    return ok;
}

} // namespace fixture
