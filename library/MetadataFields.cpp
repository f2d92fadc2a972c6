#include "library/MetadataFields.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace metadata {

using library::Facts;

namespace {

bool sameFolded(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QStringList one(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QStringList() : QStringList{trimmed};
}

QStringList sortedFolded(QStringList list)
{
    std::stable_sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return list;
}

QString leaf(const QString &entry)
{
    return entry.section(QLatin1Char('|'), -1).trimmed();
}

void addList(QStringList &arguments, const QString &tag, const QStringList &items)
{
    if (items.isEmpty())
        addTagArgument(arguments, tag, QString());
    for (const QString &item : items)
        addTagArgument(arguments, tag, item);
}

QStringList trimmedItems(const QStringList &values)
{
    QStringList items;
    for (const QString &value : values)
        if (!value.trimmed().isEmpty())
            items.append(value.trimmed());
    return items;
}

void addGps(QStringList &arguments, const QString &text, bool toSidecar)
{
    const QString trimmed = text.trimmed();
    const QStringList tags =
        toSidecar ? QStringList{"XMP-exif:GPSLatitude", "XMP-exif:GPSLongitude"}
                  : QStringList{"XMP-exif:GPSLatitude", "XMP-exif:GPSLongitude", "EXIF:GPSLatitude",
                                "EXIF:GPSLatitudeRef",  "EXIF:GPSLongitude",     "EXIF:GPSLongitudeRef"};
    if (trimmed.isEmpty()) {
        for (const QString &tag : tags)
            addTagArgument(arguments, tag, QString());
        return;
    }
    const QStringList parts = trimmed.split(QLatin1Char(','));
    if (parts.size() < 2)
        return;
    bool okLat = false;
    bool okLon = false;
    const double lat = parts[0].trimmed().toDouble(&okLat);
    const double lon = parts[1].trimmed().toDouble(&okLon);
    if (!okLat || !okLon || !std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90 ||
        std::abs(lon) > 180)
        return;
    const auto fixed = [](double v) { return QString::number(v, 'f', 7); };
    addTagArgument(arguments, "XMP-exif:GPSLatitude", fixed(lat));
    addTagArgument(arguments, "XMP-exif:GPSLongitude", fixed(lon));
    if (toSidecar)
        return;
    addTagArgument(arguments, "EXIF:GPSLatitude", fixed(std::abs(lat)));
    addTagArgument(arguments, "EXIF:GPSLatitudeRef", lat >= 0 ? "N" : "S");
    addTagArgument(arguments, "EXIF:GPSLongitude", fixed(std::abs(lon)));
    addTagArgument(arguments, "EXIF:GPSLongitudeRef", lon >= 0 ? "E" : "W");
}

struct SingleRow {
    const char *key;
    const char *sidecarTag;
    const char *fileTag;
    bool trimmed;
};

const SingleRow singleRows[] = {
    {"rating", "XMP-xmp:Rating", "XMP-xmp:Rating", true},
    {"label", "XMP-xmp:Label", "XMP-xmp:Label", true},
    {"title", "XMP-dc:Title", "XMP-dc:Title", true},
    {"caption", "XMP-dc:Description", "MWG:Description", false},
    {"creator", "XMP-dc:Creator", "MWG:Creator", true},
    {"copyright", "XMP-dc:Rights", "MWG:Copyright", true},
    {"city", "XMP-photoshop:City", "MWG:City", true},
    {"state", "XMP-photoshop:State", "MWG:State", true},
    {"country", "XMP-photoshop:Country", "MWG:Country", true},
    {"sublocation", "XMP-iptcCore:Location", "MWG:Location", true},
    {"event", "XMP-iptcExt:Event", "XMP-iptcExt:Event", true},
    {"alt_text", "XMP-iptcCore:AltTextAccessibility", "XMP-iptcCore:AltTextAccessibility", true},
    {"category", "XMP-quellan:Category", "XMP-quellan:Category", true},
    {"client", "XMP-quellan:Client", "XMP-quellan:Client", true},
    {"status", "XMP-quellan:Status", "XMP-quellan:Status", true},
    {"film", "XMP-quellan:Film", "XMP-quellan:Film", true},
    {"location_status", "XMP-quellan:LocationStatus", "XMP-quellan:LocationStatus", true},
    {"location_access", "XMP-quellan:LocationAccess", "XMP-quellan:LocationAccess", true},
    {"location_notes", "XMP-quellan:LocationNotes", "XMP-quellan:LocationNotes", false},
};

} // namespace

QStringList fieldValues(const Facts &facts, const QString &key)
{
    static const QHash<QString, QString Facts::*> texts{{"label", &Facts::label},
                                                        {"title", &Facts::title},
                                                        {"caption", &Facts::caption},
                                                        {"alt_text", &Facts::altText},
                                                        {"event", &Facts::event},
                                                        {"category", &Facts::category},
                                                        {"client", &Facts::client},
                                                        {"status", &Facts::status},
                                                        {"film", &Facts::film},
                                                        {"sublocation", &Facts::sublocation},
                                                        {"city", &Facts::city},
                                                        {"state", &Facts::state},
                                                        {"country", &Facts::country},
                                                        {"creator", &Facts::creator},
                                                        {"copyright", &Facts::copyright},
                                                        {"location_status", &Facts::locationStatus},
                                                        {"location_access", &Facts::locationAccess},
                                                        {"location_notes", &Facts::locationNotes}};
    if (const auto member = texts.constFind(key); member != texts.constEnd())
        return one(facts.**member);
    if (key == QLatin1String("rating"))
        return facts.stars != 0 ? QStringList{QString::number(facts.stars)} : QStringList();
    if (key.startsWith(QLatin1String("film:"))) {
        const QString detail = key.mid(5);
        for (const auto &[detailKey, label] : library::filmDetailFields()) {
            if (detailKey != detail)
                continue;
            for (const auto &[haveLabel, value] : facts.filmDetails)
                if (haveLabel == label)
                    return one(value);
            return {};
        }
        return {};
    }
    if (key == QLatin1String("gps")) {
        if (!facts.gps || (facts.latitude == 0 && facts.longitude == 0))
            return {};
        return {QStringLiteral("%1, %2").arg(facts.latitude, 0, 'f', 6).arg(facts.longitude, 0, 'f', 6)};
    }
    if (key == QLatin1String("date")) {
        if (facts.taken <= 0)
            return {};
        // Capture times are local clock times: shown and written as such.
        return {QDateTime::fromMSecsSinceEpoch(facts.taken, Qt::LocalTime)
                    .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))};
    }
    if (key == QLatin1String("keywords"))
        return sortedFolded(facts.keywords);
    if (key == QLatin1String("people"))
        return sortedFolded(facts.people);
    if (key == QLatin1String("pets"))
        return sortedFolded(facts.pets);
    return {};
}

const QHash<QString, QString> &fieldLabels()
{
    static const QHash<QString, QString> labels{
        {"rating", "Rating"},     {"label", "Label"},         {"title", "Title"},
        {"caption", "Caption"},   {"alt_text", "Alt text"},   {"event", "Event"},
        {"keywords", "Keywords"}, {"people", "Person shown"}, {"category", "Category"},
        {"client", "Client"},     {"status", "Status"},       {"film", "Film stock"},
        {"sublocation", "Place"}, {"city", "City"},           {"state", "State / Province"},
        {"country", "Country"},   {"creator", "Creator"},     {"copyright", "Copyright"}};
    return labels;
}

void addTagArgument(QStringList &arguments, const QString &tag, const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    escaped.replace(QLatin1Char('<'), QLatin1String("&lt;"));
    escaped.replace(QLatin1Char('>'), QLatin1String("&gt;"));
    escaped.replace(QLatin1String("\r\n"), QLatin1String("&#xa;"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("&#xa;"));
    escaped.replace(QLatin1Char('\r'), QLatin1String("&#xa;"));
    arguments.append(QStringLiteral("-%1=%2").arg(tag, escaped));
}

std::pair<QStringList, QStringList> keywordTags(const QStringList &items, const QStringList &hierarchy)
{
    QStringList fresh;
    for (const QString &item : trimmedItems(items))
        if (std::none_of(fresh.begin(), fresh.end(), [&](const QString &f) { return sameFolded(f, item); }))
            fresh.append(item);
    const auto inFresh = [&](const QString &text) {
        return std::any_of(fresh.begin(), fresh.end(), [&](const QString &f) { return sameFolded(f, text); });
    };
    QStringList kept;
    for (const QString &entry : hierarchy)
        if (inFresh(leaf(entry)))
            kept.append(entry);
    for (const QString &item : fresh)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const QString &k) { return sameFolded(leaf(k), item); }))
            kept.append(item);
    QStringList flat;
    for (const QString &entry : kept)
        for (const QString &part : entry.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            const QString p = part.trimmed();
            if (std::none_of(flat.begin(), flat.end(), [&](const QString &f) { return sameFolded(f, p); }))
                flat.append(p);
        }
    return {flat, kept};
}

void addFieldArguments(QStringList &arguments, const QString &key, const QStringList &values, bool toSidecar,
                       const QStringList &hierarchy)
{
    const QString first = values.isEmpty() ? QString() : values.first();
    for (const SingleRow &row : singleRows) {
        if (key != QLatin1String(row.key))
            continue;
        QString value = row.trimmed ? first.trimmed() : first;
        if (key == QLatin1String("rating") && value == QLatin1String("0"))
            value.clear();
        addTagArgument(arguments, QLatin1String(toSidecar ? row.sidecarTag : row.fileTag), value);
        return;
    }
    if (key.startsWith(QLatin1String("film:"))) {
        addTagArgument(arguments, QStringLiteral("XMP-quellan:") + key.mid(5), first);
    } else if (key == QLatin1String("pets")) {
        addList(arguments, QStringLiteral("XMP-quellan:PetShown"), trimmedItems(values));
    } else if (key == QLatin1String("people")) {
        addList(arguments, QStringLiteral("XMP-iptcExt:PersonInImage"), trimmedItems(values));
    } else if (key == QLatin1String("keywords")) {
        const auto [flat, kept] = keywordTags(values, hierarchy);
        addList(arguments, toSidecar ? QStringLiteral("XMP-dc:Subject") : QStringLiteral("MWG:Keywords"),
                flat);
        addList(arguments, QStringLiteral("XMP-lr:HierarchicalSubject"), kept);
    } else if (key == QLatin1String("gps")) {
        addGps(arguments, first, toSidecar);
    } else if (key == QLatin1String("date")) {
        QString value = first.trimmed();
        value.replace(QLatin1Char('-'), QLatin1Char(':'));
        value.replace(QLatin1Char('T'), QLatin1Char(' '));
        addTagArgument(arguments, QStringLiteral("XMP-exif:DateTimeOriginal"), value);
        addTagArgument(arguments, QStringLiteral("XMP-photoshop:DateCreated"), value);
        if (!toSidecar)
            addTagArgument(arguments, QStringLiteral("EXIF:DateTimeOriginal"), value);
    }
}

} // namespace metadata
