#pragma once
// The update check and offer: asks the feed (at most one check at a time),
// reports to the user only what a manual check asked for, offers a newer
// release unless a silent check finds the skipped version, and downloads,
// verifies and hands over the installer. Everything on the GUI thread.

#include "net/FeedReaders.h"
#include "net/InstallerDownload.h"
#include "net/UpdateFront.h"

#include <QObject>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace updater {

class Updater : public QObject {
    Q_OBJECT
public:
    using FeedCallback = std::function<void(const std::optional<Release> &release, const QString &error)>;

    // front must outlive the updater.
    explicit Updater(UpdateFront *front, QObject *parent = nullptr);
    ~Updater() override;

    // Arms the silent check 5 s from now, unless automatic checks are off or
    // HALVEX_TEST_KEYS is set.
    void scheduleAutomaticCheck();
    void checkNow(bool automatic);

    // One feed query; callback later, on this thread, unless the updater is
    // destroyed first.
    void queryFeed(const FeedCallback &callback);
    void fetchLatest(const FeedCallback &callback) { queryFeed(callback); }

    // The download core without a window; the installer is never started.
    void testDownload(const Release &release, const DoneCallback &done);

    static constexpr int automaticDelayMs = 5000;

    // The updater's network access, for requests that belong to an offer
    // (the release's changelog).
    QNetworkAccessManager &networkAccess() const { return *network; }

private:
    void onFeedReply(QNetworkReply *reply, const FeedCallback &callback);
    void onCheckResult(bool automatic, bool showedProgress, const std::optional<Release> &release,
                       const QString &error);
    void offerUpdate(const Release &release);
    void download(const Release &release);
    void runInstaller(const QString &path, const QString &error);

    UpdateFront *front;
    QNetworkAccessManager *network;
    bool checking = false;
    bool offering = false;
    bool reportResult = false;
    QTimer *automaticTimer = nullptr;
};

} // namespace updater
