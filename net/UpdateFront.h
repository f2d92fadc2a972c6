#pragma once
// What the updater shows the user, supplied by the window: its progress
// windows, message boxes and the "Update Available" dialog. Tests record.

#include "net/Release.h"

#include <QString>

#include <functional>

namespace updater {

class UpdateFront {
public:
    virtual ~UpdateFront() = default;
    // The busy window "Checking for updates…" of a manual check, and its end.
    virtual void showChecking() = 0;
    virtual void endChecking() = 0;
    // An information box titled "Check for Updates".
    virtual void inform(const QString &text) = 0;
    // The modal "Update Available" dialog: 1 to update (or get the update),
    // 2 to skip this version, anything else to be reminded later.
    virtual int offer(const Release &release) = 0;
    virtual void openInBrowser(const QString &url) = 0;
    // The download's progress window (0 to 1000) with its Cancel button.
    virtual void showDownload(const QString &label, const std::function<void()> &cancel) = 0;
    virtual void downloadProgress(int permille) = 0;
    virtual void endDownload() = 0;
    // A warning box titled "Update".
    virtual void warn(const QString &text) = 0;
    // The installer runs: close the window, and quit once it really closed.
    virtual void closeForInstaller() = 0;
};

} // namespace updater
