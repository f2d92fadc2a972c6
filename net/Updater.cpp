/*
 * Carries a check from checkNow() through queryFeed() and onFeedReply() to onCheckResult(), and an
 * accepted offer on through download() to runInstaller(). The network steps return to the event
 * loop and continue in callbacks, so three flags hold the state in between. checking lasts from
 * the start of a query to its answer, offering covers the dialog and the handling of its result,
 * and reportResult notes that the user asked while a check was already running.
 */
#include "net/Updater.h"
#include "platform/TestSwitches.h"

#include "net/UpdateSource.h"
#include "platform/AppSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace updater {
namespace {

// A build whose feed address is still a reserved ".invalid" name has no update
// service: its check says so, not that the connection failed.
const QString serviceNotSetUp = QStringLiteral(
    "The update service is not set up in this build of Halvex, so it cannot check for updates.");

// Looks at the host only, so a local test file, whose host is empty, still goes to the network
// manager.
bool unresolvable(const QUrl &url)
{
    return url.host().endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive);
}

} // namespace

Updater::Updater(UpdateFront *front, QObject *parent)
    : QObject(parent), front(front), network(new QNetworkAccessManager(this))
{
}

Updater::~Updater() = default;

void Updater::scheduleAutomaticCheck()
{
    if (!automaticChecks() || testswitches::scriptedKeys())
        return;
    if (!automaticTimer) {
        automaticTimer = new QTimer(this);
        automaticTimer->setSingleShot(true);
        connect(automaticTimer, &QTimer::timeout, this, [this] { checkNow(true); });
    }
    // Starting a timer that already runs restarts it, so repeated calls lead to one check, counted
    // from the last call.
    automaticTimer->start(automaticDelayMs);
}

void Updater::checkNow(bool automatic)
{
    // Any check replaces the one still waiting on the timer, so a manual check in the first
    // seconds is not followed by a silent one.
    if (automaticTimer)
        automaticTimer->stop();
    // A manual request joins the query under way instead of starting a second; the flag makes
    // onCheckResult() report the answer even if that query began silently.
    if (!automatic && checking) {
        reportResult = true;
        return;
    }
    if (checking || offering)
        return;
    checking = true;
    reportResult = false;
    if (!automatic)
        front->showChecking();
    queryFeed([this, automatic](const std::optional<Release> &release, const QString &error) {
        onCheckResult(automatic, !automatic, release, error);
    });
}

void Updater::queryFeed(const FeedCallback &callback)
{
    const QUrl url = feedUrl();
    if (testFeedOverride())
        qWarning("The update feed is a test feed (HALVEX_UPDATE_FEED): %s", qPrintable(url.toString()));
    if (unresolvable(url)) {
        // Answered later, as a reply would be.
        QTimer::singleShot(0, this, [callback] { callback(std::nullopt, serviceNotSetUp); });
        return;
    }
    QNetworkReply *reply = network->get(feedRequest(url));
    // With this as the connection's context, Qt drops the connection when the updater is
    // destroyed, and the lambda cannot run on a dead object.
    connect(reply, &QNetworkReply::finished, this, [this, reply, callback] { onFeedReply(reply, callback); });
}

void Updater::onFeedReply(QNetworkReply *reply, const FeedCallback &callback)
{
    // The reply is the sender of the signal being handled, so it is deleted later, from the event
    // loop; it stays readable for the rest of this method.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        callback(std::nullopt, reply->errorString());
        return;
    }
    const FeedResult result = readFeedAnswer(reply->readAll(), runningVersion());
    callback(result.release, result.error);
}

void Updater::onCheckResult(bool automatic, bool showedProgress, const std::optional<Release> &release,
                            const QString &error)
{
    if (showedProgress)
        front->endChecking();
    // Cleared before any message or dialog opens, since those may run an event loop of their own
    // in which a new check can be asked for.
    checking = false;
    // An automatic check is silent only if nobody asked meanwhile. Both flags are taken and reset
    // here, so one request affects one answer.
    const bool silent = automatic && !reportResult;
    reportResult = false;
    if (!error.isEmpty()) {
        if (!silent && error == serviceNotSetUp)
            front->inform(error);
        else if (!silent)
            front->inform(QStringLiteral("Halvex could not check for updates just now. Check your internet "
                                         "connection and try again.\n\n%1")
                              .arg(error));
        return;
    }
    // Only an answer that could be read counts as a check; after an error the earlier time stays.
    appSettings()->setValue(QStringLiteral("updates/lastCheck"), QDateTime::currentDateTimeUtc());
    if (release) {
        // The skip holds for exactly one version: with 2.1.0 skipped, 2.1.1 is still offered, and
        // a check the user asked for offers 2.1.0 again.
        if (silent && appSettings()->value(QStringLiteral("updates/skipped"), QString()).toString() ==
                          release->version.toString())
            return;
        if (!offering)
            offerUpdate(*release);
        return;
    }
    if (!silent)
        front->inform(QStringLiteral("You have the latest version of Halvex (%1).")
                          .arg(QCoreApplication::applicationVersion()));
}

void Updater::offerUpdate(const Release &release)
{
    // The dialog is modal and runs its own event loop, so timers and user actions can reach
    // checkNow() meanwhile; this flag turns them away.
    offering = true;
    const QPointer<Updater> self(this);
    const int result = front->offer(release);
    // The updater may be destroyed while the dialog is open; after that no member may be touched.
    if (!self)
        return;
    if (result == 1) {
        if (release.assetUrl.isEmpty())
            front->openInBrowser(release.pageUrl);
        else
            download(release);
    } else if (result == 2) {
        // Replaces the version skipped before, as only one is remembered.
        appSettings()->setValue(QStringLiteral("updates/skipped"), release.version.toString());
    }
    offering = false;
}

void Updater::download(const Release &release)
{
    // The cancel callback has to exist before the reply does, so both share this pointer, filled
    // in below. It is null until then, when no download was started, and once the reply is
    // deleted; cancelling then does nothing.
    auto running = std::make_shared<QPointer<QNetworkReply>>();
    front->showDownload(QStringLiteral("Downloading Halvex %1…").arg(release.version.toString()), [running] {
        if (*running)
            (*running)->abort();
    });
    *running = fetchInstaller(
        *network, release,
        [this](qint64 received, qint64 total) {
            // An unknown total leaves the bar where it is and avoids a division by zero.
            // Multiplying first keeps the fraction: 50 of 200 bytes gives 250.
            if (total > 0)
                front->downloadProgress(int(received * 1000 / total));
        },
        [this](const QString &path, const QString &error) { runInstaller(path, error); });
}

void Updater::runInstaller(const QString &path, const QString &error)
{
    front->endDownload();
    if (path.isEmpty()) {
        // The user's own cancellation needs no warning.
        if (error != QLatin1String("canceled"))
            front->warn(QStringLiteral("The update could not be downloaded.\n\n%1\n\nYou can download it "
                                       "yourself from the Halvex releases page.")
                            .arg(error));
        return;
    }
    if (const QString why = startInstaller(path); !why.isEmpty()) {
        front->warn(QStringLiteral("The installer could not be started: %1 It is saved here:\n%2")
                        .arg(why, QDir::toNativeSeparators(path)));
        return;
    }
    front->closeForInstaller();
}

void Updater::testDownload(const Release &release, const DoneCallback &done)
{
    // The reply is not handed on, so the caller has no means to cancel this download.
    fetchInstaller(*network, release, {}, done);
}

} // namespace updater
