#pragma once
// The updater's windows over the main window: the busy window of a manual
// check, its message boxes, the "Update Available" dialog and the download's
// progress window with Cancel.

#include "net/UpdateFront.h"

#include <QPointer>
#include <QPushButton>

#include <functional>

class QProgressDialog;
class QWidget;

namespace updater {

class DialogFront : public UpdateFront {
public:
    // parentWindow: the parent of every window here, closed for the installer.
    explicit DialogFront(QWidget *parentWindow);
    ~DialogFront() override;

    // Shows a release's changelog; when set, the dialog offers "View Changelog"
    // for releases that have one.
    std::function<void(const Release &)> showChangelog;

    void showChecking() override;
    void endChecking() override;
    void inform(const QString &text) override;
    int offer(const Release &release) override;
    void openInBrowser(const QString &url) override;
    void showDownload(const QString &label, const std::function<void()> &cancel) override;
    void downloadProgress(int permille) override;
    void endDownload() override;
    void warn(const QString &text) override;
    void closeForInstaller() override;

    // While the "Update Available" dialog is open: the dialog and its
    // "View Changelog" button (null otherwise), for the changelog hook.
    QWidget *offerDialog() const { return offerWindow; }
    QPushButton *changelogButton() const { return changelogPush; }

private:
    QPointer<QWidget> offerWindow;
    QPointer<QPushButton> changelogPush;
    QPointer<QWidget> parentWindow;
    QPointer<QProgressDialog> checkingWindow;
    QPointer<QProgressDialog> downloadWindow;
};

} // namespace updater
