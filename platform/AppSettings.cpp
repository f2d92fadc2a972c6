/*
 * Gives the program one settings store behind a lock, backed either by the user's native settings
 * or by a temporary copy of them. Scripted keys or certain command-line options select the copy,
 * so that such a run leaves the user's own settings unchanged. The copy lives in a folder private
 * to the user, where old copies are cleared before a new file is created and filled. The choice is
 * made on first use and then holds for the whole process.
 */
#include "platform/AppSettings.h"
#include "platform/TestSwitches.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

AppSettings::AppSettings(std::unique_ptr<QSettings> store, bool syncEachWrite)
    : store_(std::move(store)), syncEachWrite_(syncEachWrite)
{
}

AppSettings::~AppSettings() = default;

QVariant AppSettings::value(const QString &key, const QVariant &defaultValue) const
{
    QMutexLocker locker(&lock_);
    return store_->value(key, defaultValue);
}

QVariant AppSettings::value(const QString &key) const
{
    QMutexLocker locker(&lock_);
    return store_->value(key);
}

// With syncEachWrite_ set, the change is written out before the lock is released, so another
// thread's write cannot come between the two.
void AppSettings::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker locker(&lock_);
    store_->setValue(key, value);
    if (syncEachWrite_)
        store_->sync();
}

bool AppSettings::contains(const QString &key) const
{
    QMutexLocker locker(&lock_);
    return store_->contains(key);
}

void AppSettings::remove(const QString &key)
{
    QMutexLocker locker(&lock_);
    store_->remove(key);
    if (syncEachWrite_)
        store_->sync();
}

QString AppSettings::fileName() const
{
    QMutexLocker locker(&lock_);
    return store_->fileName();
}

namespace settingsstore {

// An option counts alone or with a value after an equals sign: "--export" and "--export=a.jpg"
// match, while "--exports" does not.
bool argumentsAskForTemporaryStore(const QStringList &arguments)
{
    static const std::array<QString, 12> options = {
        QStringLiteral("--screenshot"),         QStringLiteral("--export"),
        QStringLiteral("--export-lut"),         QStringLiteral("--save-loupe"),
        QStringLiteral("--save-settings"),      QStringLiteral("--denoise-dng"),
        QStringLiteral("--superscale-dng"),     QStringLiteral("--orvik-collections"),
        QStringLiteral("--save-export-dialog"), QStringLiteral("--save-splash"),
        QStringLiteral("--export-batch"),       QStringLiteral("--hdr-merge"),
    };
    for (const QString &argument : arguments) {
        for (const QString &option : options) {
            if (argument == option || argument.startsWith(option + QLatin1Char('=')))
                return true;
        }
    }
    return false;
}

QString temporaryFileName(qint64 pid)
{
    return QStringLiteral("halvex-test-settings-%1.ini").arg(pid);
}

namespace {

// A folder we may keep a copy of the user's settings in: a real folder (not a
// link), ours, and closed to everyone else.
bool isPrivateFolder(const QByteArray &path)
{
    struct stat info {};
    // lstat looks at the link itself where stat would follow it, so a link to a folder fails the
    // directory test below.
    if (::lstat(path.constData(), &info) != 0)
        return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    // The mask picks the group and other bits. A folder of ours with mode 0755 is narrowed to 0700
    // and accepted; if that fails, it is refused.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

// Tries a fixed name per user first, so that later runs find the same folder again. The result is
// empty when neither that name nor a fresh one can be had.
QString privateFolderIn(const QString &base)
{
    const QByteArray shared = QFile::encodeName(base + QStringLiteral("/halvex-%1").arg(::geteuid()));
    if (::mkdir(shared.constData(), 0700) == 0 || (errno == EEXIST && isPrivateFolder(shared)))
        return QFile::decodeName(shared);

    // Someone else holds the name: fall back to a fresh folder of our own.
    QByteArray unique = QFile::encodeName(base + QStringLiteral("/halvex-XXXXXX"));
    // mkdtemp replaces the X's inside the buffer, so the name is read back from it afterwards.
    if (::mkdtemp(unique.data()))
        return QFile::decodeName(unique);
    return {};
}

namespace {

// Replaces whatever lies at the path (a leftover of an earlier process with
// the same id, or a planted link) by a new empty file that only we can read.
void createExclusively(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    // O_EXCL makes the open fail if anything has appeared at the path since the unlink, and mode
    // 0600 applies from the moment the file exists.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

QString temporaryFolder()
{
    // Kept for the whole process: a second call after a fallback would otherwise make another
    // folder.
    static const QString folder = privateFolderIn(QDir::tempPath());
    return folder;
}

void removeStaleCopies(const QString &folder, const QDateTime &now)
{
    constexpr qint64 oldestKeptSeconds = 86400;
    // Every scripted run leaves its copy, so a busy day leaves thousands, and
    // every such start looks at all of them: by plain lstat, not QFileInfo,
    // whose local times made the look a good part of a batch job's start.
    const QStringList names = QDir(folder).entryList({QStringLiteral("halvex-test-settings-*.ini")},
                                                     QDir::Files | QDir::Hidden, QDir::NoSort);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const qint64 modifiedMs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        // The age is in whole seconds and the limit is one day; a file of exactly 86400 seconds
        // stays, as does one dated in the future.
        if ((nowMs - modifiedMs) / 1000 > oldestKeptSeconds)
            ::unlink(path.constData());
    }
}

} // namespace settingsstore

namespace {

std::unique_ptr<QSettings> nativeStore(const QString &name)
{
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, name, name);
}

// The order matters: the file is created with its narrow permissions before QSettings opens the
// path, so the copied values go into a file that already has them. The final sync puts the copy on
// disk before the store is handed out.
std::unique_ptr<QSettings> temporaryStore(const QString &name)
{
    const QString folder = settingsstore::temporaryFolder();
    settingsstore::removeStaleCopies(folder, QDateTime::currentDateTime());
    const QString path =
        QDir(folder).filePath(settingsstore::temporaryFileName(QCoreApplication::applicationPid()));
    settingsstore::createExclusively(path);

    auto store = std::make_unique<QSettings>(path, QSettings::IniFormat);
    {
        const std::unique_ptr<QSettings> user = nativeStore(name);
        const QStringList keys = user->allKeys();
        for (const QString &key : keys)
            store->setValue(key, user->value(key));
    }
    store->sync();
    return store;
}

} // namespace

std::unique_ptr<AppSettings> makeAppSettings(const QStringList &arguments)
{
    const QString name = QCoreApplication::applicationName();
    const bool temporary =
        testswitches::scriptedKeys() || settingsstore::argumentsAskForTemporaryStore(arguments);
    // The temporary store is told not to sync after each write, which spares a scripted run a disk
    // write per change.
    return temporary ? std::make_unique<AppSettings>(temporaryStore(name), false)
                     : std::make_unique<AppSettings>(nativeStore(name));
}

AppSettings *appSettings()
{
    // Built by the first call, which must come after the application object exists because the
    // arguments and the application name are read from it. Callers get a plain pointer and must
    // not delete it.
    static const std::unique_ptr<AppSettings> store = makeAppSettings(QCoreApplication::arguments());
    return store.get();
}
