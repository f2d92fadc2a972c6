#pragma once
// Where the updater asks and how: the settings of the update checks, the feed
// address (HTTPS, or a test feed given through HALVEX_UPDATE_FEED) and the one
// request builder of every update request.

#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QVersionNumber>

namespace updater {

// "updates/source": true when the shop's product data is the source.
bool feedSource();
void setFeedSource(int source);
// "updates/automatic" (default true); takes effect at the next start.
bool automaticChecks();
void setAutomaticChecks(bool on);

// The running program's version, from the application's version text.
QVersionNumber runningVersion();

// The feed to ask: HALVEX_UPDATE_FEED when set (an existing file, else an
// address), else the shop's product data or the update service's release list.
QUrl feedUrl();
// HALVEX_UPDATE_FEED is set: a test feed, whose addresses may be plain HTTP.
bool testFeedOverride();
// Whether the updater may fetch from this address: HTTPS, or anything a
// test feed override names.
bool allowedAddress(const QUrl &url);

// User-Agent "Halvex/<version>", Accept "application/vnd.github+json",
// redirects never to a less safe scheme, 30 s without data ends the transfer.
QNetworkRequest feedRequest(const QUrl &url);

} // namespace updater
