/*
 * Turns the bytes of an update answer into at most one release newer than the running version.
 * readFeedAnswer parses the body once to report broken JSON and pick a reader; parseReleases or
 * parseShopFeed then parses the same bytes again and keeps the highest version. Both find versions
 * through versionIn, so a tag without a dotted number never becomes a release. No state is kept
 * between calls.
 */
#include "net/FeedReaders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace updater {
namespace {

const QString shopSite = QStringLiteral("https://shop.halvex.invalid"); // see UpdateSource.cpp

QString versionName(const QVersionNumber &version)
{
    return QStringLiteral("Halvex %1").arg(version.toString());
}

// The asset's "state" counts as "uploaded" when it is missing or not text.
bool uploaded(const QJsonObject &asset)
{
    const QJsonValue state = asset.value(QStringLiteral("state"));
    return !state.isString() || state.toString() == QLatin1String("uploaded");
}

// Matches on the lower-cased name, so "Setup.EXE" counts, while an .exe whose name contains "mac",
// "ipad" or "ios" is passed over.
bool windowsInstaller(const QJsonObject &asset)
{
    const QString name = asset.value(QStringLiteral("name")).toString().toLower();
    return name.endsWith(QLatin1String(".exe")) && !name.contains(QLatin1String("mac")) &&
           !name.contains(QLatin1String("ipad")) && !name.contains(QLatin1String("ios")) && uploaded(asset);
}

std::optional<Release> readRelease(const QJsonObject &object, const QVersionNumber &running)
{
    if (object.value(QStringLiteral("draft")).toBool() || object.value(QStringLiteral("prerelease")).toBool())
        return std::nullopt;
    Release release;
    release.tag = object.value(QStringLiteral("tag_name")).toString();
    release.version = versionIn(release.tag);
    if (release.version.isNull() || release.version <= running)
        return std::nullopt;

    const QJsonArray assets = object.value(QStringLiteral("assets")).toArray();
    // A pass of its own, because the installer loop below stops at its first match and could miss
    // a changelog listed after it. With several matches the last one wins.
    for (const QJsonValue &value : assets) {
        const QJsonObject asset = value.toObject();
        if (asset.value(QStringLiteral("name"))
                .toString()
                .endsWith(QLatin1String("Changelog.md"), Qt::CaseInsensitive))
            release.changelogUrl = asset.value(QStringLiteral("browser_download_url")).toString();
    }
    for (const QJsonValue &value : assets) {
        const QJsonObject asset = value.toObject();
        if (!windowsInstaller(asset))
            continue;
        release.assetName = asset.value(QStringLiteral("name")).toString();
        release.assetUrl = asset.value(QStringLiteral("browser_download_url")).toString();
        // A size beyond what qint64 holds is no size at all.
        const double size = asset.value(QStringLiteral("size")).toDouble();
        // A missing or non-numeric size reads as 0, and fetchInstaller refuses a release whose
        // size is 0. The upper bound comes before the cast because converting a double outside
        // qint64's range is undefined.
        release.size = size >= 1 && size < 9.0e18 ? qint64(size) : 0;
        const QString digest = asset.value(QStringLiteral("digest")).toString();
        // Drops the seven characters of "sha256:". Lower case matters: fetchInstaller accepts only
        // lower-case hex and compares it with toHex(), which writes lower case.
        if (digest.startsWith(QLatin1String("sha256:")))
            release.sha256 = digest.mid(7).toLower();
        // The first installer decides: if it has no address, the release is dropped and later
        // assets are not tried.
        break;
    }
    if (release.assetUrl.isEmpty())
        return std::nullopt;

    release.name = object.value(QStringLiteral("name")).toString();
    if (release.name.isEmpty())
        release.name = versionName(release.version);
    release.notes = object.value(QStringLiteral("body")).toString();
    release.pageUrl = object.value(QStringLiteral("html_url")).toString();
    return release;
}

} // namespace

QVersionNumber versionIn(const QString &text)
{
    // At least one dot is required, so "build 12 of 1.4" gives 1.4; a fifth number is left off, so
    // "1.2.3.4.5" gives 1.2.3.4.
    static const QRegularExpression pattern(QStringLiteral("([0-9]+(?:\\.[0-9]+){1,3})"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return {};
    return QVersionNumber::fromString(match.captured(1));
}

std::optional<Release> parseReleases(const QByteArray &json, const QVersionNumber &running)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonArray list = document.isObject() ? QJsonArray{document.object()} : document.array();
    std::optional<Release> best;
    for (const QJsonValue &value : list) {
        std::optional<Release> release = readRelease(value.toObject(), running);
        // The list's order does not matter; of two equal versions the earlier entry stays.
        if (release && (!best || release->version > best->version))
            best = std::move(release);
    }
    return best;
}

std::optional<Release> parseShopFeed(const QByteArray &json, const QVersionNumber &running)
{
    const QJsonArray tags = QJsonDocument::fromJson(json).object().value(QStringLiteral("tags")).toArray();
    QVersionNumber best;
    for (const QJsonValue &value : tags) {
        const QString tag = value.toString().trimmed().toLower();
        if (!tag.startsWith(QLatin1String("version-")))
            continue;
        const QVersionNumber version = versionIn(tag);
        // A null best sorts below every version found, so the first usable tag is always taken.
        if (!version.isNull() && version > best)
            best = version;
    }
    if (best.isNull() || best <= running)
        return std::nullopt;
    Release release;
    release.version = best;
    // Rebuilt from the parsed number, so "Version-1.4.0-beta" becomes "version-1.4.0". No
    // installer address, size or digest is filled in here, only the product page.
    release.tag = QStringLiteral("version-") + best.toString();
    release.name = versionName(best);
    release.pageUrl = productPage();
    return release;
}

FeedResult readFeedAnswer(const QByteArray &body, const QVersionNumber &running)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return {std::nullopt, QStringLiteral("The answer could not be read.")};
    const QJsonObject object = document.object();
    // A release object that also carries "tags" still goes to parseReleases, because "tag_name"
    // takes precedence.
    if (document.isObject() && object.contains(QStringLiteral("tags")) &&
        !object.contains(QStringLiteral("tag_name")))
        return {parseShopFeed(body, running), {}};
    return {parseReleases(body, running), {}};
}

QString productPage()
{
    return shopSite + QStringLiteral("/products/halvex");
}

} // namespace updater
