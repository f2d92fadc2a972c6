/*
 * Keeps the update settings in appSettings() and derives the feed address from them, unless the
 * environment variable names a test feed, which takes precedence and also widens allowedAddress().
 * Nothing is cached here, so each call reads the settings and the variable again.
 */
#include "net/UpdateSource.h"

#include "platform/AppSettings.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace updater {
namespace {

// No update service or shop address has been confirmed for this build: the
// reserved ".invalid" names can never resolve to someone else's server, so a
// check fails plainly until the real addresses are filled in.
const QString releaseFeed = QStringLiteral("https://updates.halvex.invalid/releases");
const QString shopFeed = QStringLiteral("https://shop.halvex.invalid/products/halvex.js");

QString feedOverride()
{
    return qEnvironmentVariable("HALVEX_UPDATE_FEED");
}

} // namespace

bool feedSource()
{
    return appSettings()->value(QStringLiteral("updates/source"), 0).toInt() > 0;
}

void setFeedSource(int source)
{
    // Stored as 0 or 1 whatever number is given; feedSource() reads any value above 0 as the shop.
    appSettings()->setValue(QStringLiteral("updates/source"), source > 0 ? 1 : 0);
}

bool automaticChecks()
{
    return appSettings()->value(QStringLiteral("updates/automatic"), true).toBool();
}

void setAutomaticChecks(bool on)
{
    appSettings()->setValue(QStringLiteral("updates/automatic"), on);
}

QVersionNumber runningVersion()
{
    // fromString() reads the leading numeric part only: "2.4.1-beta" gives 2.4.1.
    return QVersionNumber::fromString(QCoreApplication::applicationVersion());
}

bool testFeedOverride()
{
    return !feedOverride().isEmpty();
}

QUrl feedUrl()
{
    const QString given = feedOverride();
    if (!given.isEmpty()) {
        // A relative path is resolved against the working directory, because a file URL needs an
        // absolute one.
        if (QFileInfo::exists(given))
            return QUrl::fromLocalFile(QFileInfo(given).absoluteFilePath());
        return QUrl(given, QUrl::TolerantMode);
    }
    return QUrl(feedSource() ? shopFeed : releaseFeed);
}

bool allowedAddress(const QUrl &url)
{
    // Under an override any valid URL passes whatever its scheme, which the file URLs built by
    // feedUrl() need.
    return url.isValid() && (url.scheme() == QLatin1String("https") || testFeedOverride());
}

QNetworkRequest feedRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Halvex/%1").arg(QCoreApplication::applicationVersion()));
    request.setRawHeader("Accept", "application/vnd.github+json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(30000);
    return request;
}

} // namespace updater
