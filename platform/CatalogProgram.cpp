/*
 * Five places are searched in a fixed order, and the first path that passes isTrustedExecutable
 * wins, so a running copy beats a registered or installed one and the remembered setting comes
 * last. A place with nothing usable yields an empty string, which sends findOrvik on to the next.
 * No result is kept between calls, so every search sees the current state. Starting is a separate
 * step that launches whichever path it is handed.
 */
#include "platform/CatalogProgram.h"

#include "platform/AppSettings.h"
#include "platform/RegistryShim.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace orvik {
namespace {

const QString kExecutable = QStringLiteral("ORVIK.exe");
// The key under which the catalog program's installer records itself.
const QString kUninstallKey = QStringLiteral("ORVIK_is1");

QString runningOrvik()
{
    const QDir proc(QStringLiteral("/proc"));
    for (const QString &entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        // The link gives the real program file of the process. It is empty for a process this user
        // may not inspect, or one that has just ended, and such entries are skipped.
        const QString exe = QFileInfo(proc.filePath(entry + "/exe")).symLinkTarget();
        if (exe.isEmpty() || QFileInfo(exe).fileName().compare(kExecutable, Qt::CaseInsensitive) != 0)
            continue;
        if (isTrustedExecutable(exe))
            return QDir::fromNativeSeparators(exe);
    }
    return {};
}

QString registeredCommand()
{
    const QString command = registry::value(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Classes\\Directory\\shell\\ORVIK.Browse\\command"), {});
    const QString program = commandProgram(command);
    return !program.isEmpty() && isTrustedExecutable(program) ? QDir::fromNativeSeparators(program)
                                                              : QString();
}

QString installedOrvik()
{
    // The user's own installation is asked for before the machine-wide one, and a stale entry
    // whose file is gone does not stop the search.
    for (const char *root : {"HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"}) {
        const QString key = QStringLiteral("%1\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\")
                                .arg(QLatin1String(root)) +
                            kUninstallKey;
        const QString folder = registry::value(key, QStringLiteral("InstallLocation"));
        if (folder.isEmpty())
            continue;
        const QString candidate = QDir(folder).filePath(kExecutable);
        if (isTrustedExecutable(candidate))
            return candidate;
    }
    return {};
}

} // namespace

QString commandProgram(const QString &commandLine)
{
    // Quotes keep a path with spaces whole: "/opt/my apps/ORVIK.exe" "%1" gives /opt/my
    // apps/ORVIK.exe. Without quotes the program ends at the first space.
    static const QRegularExpression quoted(QStringLiteral("^\\s*\"([^\"]+)\""));
    const QRegularExpressionMatch match = quoted.match(commandLine);
    if (match.hasMatch())
        return match.captured(1);
    return commandLine.section(' ', 0, 0);
}

bool isTrustedExecutable(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    // stat follows links, so the type and owner tested below are those of the final file, not of a
    // link leading to it.
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (info.st_uid != ::getuid() && info.st_uid != 0)
        return false;
    return ::access(native.constData(), X_OK) == 0;
}

QString findOrvik()
{
    if (QString found = runningOrvik(); !found.isEmpty())
        return found;
    if (QString found = registeredCommand(); !found.isEmpty())
        return found;
    if (QString found = installedOrvik(); !found.isEmpty())
        return found;
    const QString programs = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                             QStringLiteral("/Programs/ORVIK/") + kExecutable;
    if (isTrustedExecutable(programs))
        return programs;
    const QString remembered = appSettings()->value(QStringLiteral("orvikPath"), QString()).toString();
    if (isTrustedExecutable(remembered))
        return remembered;
    return {};
}

bool startOrvik(const QString &executable, const QString &path)
{
    // The arguments go as a list with no shell between, so a path with spaces or quotes stays one
    // argument.
    return QProcess::startDetached(executable, {QStringLiteral("--browse"), QDir::toNativeSeparators(path)},
                                   QFileInfo(executable).absolutePath());
}

} // namespace orvik
