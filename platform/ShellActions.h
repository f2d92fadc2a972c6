#pragma once
// Handing files to the desktop: show a file selected in the file manager, or
// open a file or folder the way a double click would. Each tells its caller
// when no program could be started, so a command the user chose never ends
// without an answer.
//
// Paths travel as file:// URLs in argument lists (D-Bus, the desktop
// services), never through a shell, so any byte a Linux file name may hold
// (blanks, quotes, leading dashes, line feeds) arrives as written.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

// Opens the file manager on the file's folder with the file selected; where
// the file manager cannot be asked, opens the folder. failed runs (possibly
// later, from the event loop) when neither could be started.
void revealInExplorer(const QString &path, std::function<void()> failed = {});

// Opens the file or folder with its default program; false when none could
// be started.
bool openWithDefaultProgram(const QString &path);

namespace shell {

// What the actions hand their URLs to. Tests put a recording one in place.
struct Launcher {
    // Asks the file manager to show these file:// URIs selected and calls
    // done(false) when it could not be asked (possibly later, from the event loop).
    std::function<void(const QStringList &uris, std::function<void(bool shown)> done)> showItems;
    // Opens a URL with the desktop's default handler; false when no handler
    // could be started.
    std::function<bool(const QUrl &url)> openUrl;
};

// The real one: org.freedesktop.FileManager1 on the session bus and
// QDesktopServices::openUrl.
Launcher defaultLauncher();

// Puts a launcher in place for the whole process and returns the one it replaced.
Launcher setLauncher(Launcher launcher);

} // namespace shell
