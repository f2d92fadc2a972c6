#pragma once
// The one settings store of the process. Every subsystem reads a key with its
// default where it uses it and writes it where the user changes it.
//
// One object, shared by every thread: each access takes the store's lock, and
// each write to the user's store is synced at once so that a crash or a quick
// exit loses nothing.
//
// Scripted and image-saving runs work on a temporary copy of the user's store,
// so they never change the user's preferences (see makeAppSettings). Nobody
// else reads that copy, so its writes are not synced one by one: a batch run
// on a machine whose store is still empty writes the first-run defaults, and
// twenty synced rewrites of the file held its start up by a tenth to half a
// second on a busy machine.

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QSettings;

class AppSettings {
public:
    // syncEachWrite: every write and removal reaches the file before it returns.
    explicit AppSettings(std::unique_ptr<QSettings> store, bool syncEachWrite = true);
    ~AppSettings();
    AppSettings(const AppSettings &) = delete;
    AppSettings &operator=(const AppSettings &) = delete;

    QVariant value(const QString &key, const QVariant &defaultValue) const;
    QVariant value(const QString &key) const; // invalid when absent
    void setValue(const QString &key, const QVariant &value);
    bool contains(const QString &key) const;
    void remove(const QString &key);

    // The file behind the store (the native INI file or the temporary copy).
    QString fileName() const;
    // Whether this is a temporary copy (the only store made without syncing
    // each write): what a run records in it is gone when the run ends.
    bool isTemporaryCopy() const { return !syncEachWrite_; }

private:
    mutable QMutex lock_;
    std::unique_ptr<QSettings> store_;
    bool syncEachWrite_ = true;
};

// The store, made on first use. Never null; never deleted by callers.
AppSettings *appSettings();

// Builds a store for a process started with these arguments: the temporary
// copy when HALVEX_TEST_KEYS is set or an argument names one of the scripted
// or image-saving options, else the user's native store. Needs the
// application object (it reads the application's name).
std::unique_ptr<AppSettings> makeAppSettings(const QStringList &arguments);

namespace settingsstore {

// True when an argument equals one of the options that choose the temporary
// copy, or begins with one followed by "=". Case-sensitive.
bool argumentsAskForTemporaryStore(const QStringList &arguments);

// "halvex-test-settings-<pid>.ini"
QString temporaryFileName(qint64 pid);

// The private (0700) per-user folder "halvex-<uid>" inside base, made when
// missing. A folder of that name that is a link or not ours is never used (a
// fresh private folder is made instead); one of ours open to others is closed.
// Empty when nothing could be made.
QString privateFolderIn(const QString &base);

// privateFolderIn of the system's temporary folder, made once per process:
// where the temporary copies live.
QString temporaryFolder();

// Deletes the copies in the folder last modified 86,401 seconds or more
// before now; other files are never touched.
void removeStaleCopies(const QString &folder, const QDateTime &now);

} // namespace settingsstore
