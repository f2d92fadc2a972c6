#include "platform/ShellActions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMutex>

#include <utility>

namespace shell {
namespace {

// Long enough for a file manager that D-Bus has to start first; a shorter wait
// would open the folder as well as the window that comes up late.
constexpr int kShowItemsTimeoutMs = 10000;

void showItemsOverDBus(const QStringList &uris, std::function<void(bool)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        done(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString(); // the second argument is the startup id
    // Asynchronous, so a slow file manager never freezes the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [done = std::move(done)](QDBusPendingCallWatcher *finished) {
                         finished->deleteLater();
                         done(!finished->isError());
                     });
}

struct LauncherSlot {
    QMutex lock;
    Launcher launcher = defaultLauncher();
};

LauncherSlot &slot()
{
    static LauncherSlot s;
    return s;
}

Launcher currentLauncher()
{
    LauncherSlot &s = slot();
    QMutexLocker locker(&s.lock);
    return s.launcher;
}

// Empty stays empty: an empty path must not turn into the working directory.
QString absolutePath(const QString &path)
{
    if (path.isEmpty())
        return {};
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

Launcher defaultLauncher()
{
    Launcher launcher;
    launcher.showItems = showItemsOverDBus;
    launcher.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return launcher;
}

Launcher setLauncher(Launcher launcher)
{
    LauncherSlot &s = slot();
    QMutexLocker locker(&s.lock);
    return std::exchange(s.launcher, std::move(launcher));
}

} // namespace shell

void revealInExplorer(const QString &path, std::function<void()> failed)
{
    const QString absolute = shell::absolutePath(path);
    if (absolute.isEmpty())
        return;
    const shell::Launcher launcher = shell::currentLauncher();
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(absolute).absolutePath());
    const QStringList uris{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)};
    launcher.showItems(uris, [openUrl = launcher.openUrl, folder, failed = std::move(failed)](bool shown) {
        if (!shown && !openUrl(folder) && failed)
            failed();
    });
}

bool openWithDefaultProgram(const QString &path)
{
    const QString absolute = shell::absolutePath(path);
    if (absolute.isEmpty())
        return false;
    return shell::currentLauncher().openUrl(QUrl::fromLocalFile(absolute));
}
