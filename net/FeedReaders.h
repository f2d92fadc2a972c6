#pragma once
// Reading the update feed's two answer formats: the update service's release
// list and the shop's product data. Outside bytes: nothing in them is trusted
// beyond its type, and unusable entries are skipped without a word.

#include "net/Release.h"

#include <QByteArray>
#include <QString>
#include <QVersionNumber>

#include <optional>

namespace updater {

// The first version of two to four dot-separated numbers in the text
// ("v0.11.9" gives 0.11.9, "release 12" none); null when there is none.
QVersionNumber versionIn(const QString &text);

// The newest usable release above running: not a draft or prerelease, with a
// Windows installer. Takes an array of releases or one release object.
std::optional<Release> parseReleases(const QByteArray &json, const QVersionNumber &running);

// The newest "version-" tag of the shop's product data, when above running.
std::optional<Release> parseShopFeed(const QByteArray &json, const QVersionNumber &running);

// What one answer of the feed gives: a release, nothing newer (no release, no
// error) or "The answer could not be read.". Its shape picks the reader.
struct FeedResult {
    std::optional<Release> release;
    QString error;
};
FeedResult readFeedAnswer(const QByteArray &body, const QVersionNumber &running);

// The product page of the shop (also the tip link).
QString productPage();

} // namespace updater
