#pragma once
// An updater front for runs without a user (scripted runs, benchmarks): it
// shows nothing, answers every offer with "later" and never quits the program.

#include "net/UpdateFront.h"

namespace updater {

class SilentFront : public UpdateFront {
public:
    void showChecking() override {}
    void endChecking() override {}
    void inform(const QString &) override {}
    int offer(const Release &) override { return 0; }
    void openInBrowser(const QString &) override {}
    void showDownload(const QString &, const std::function<void()> &) override {}
    void downloadProgress(int) override {}
    void endDownload() override {}
    void warn(const QString &) override {}
    void closeForInstaller() override {}
};

} // namespace updater
