#include "library/Facts.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

namespace library {

namespace {

// The text fields, by key, in record order.
template <typename F> void forEachText(F &&visit, auto &facts)
{
    visit("camera", facts.camera);
    visit("lens", facts.lens);
    visit("title", facts.title);
    visit("caption", facts.caption);
    visit("creator", facts.creator);
    visit("copyright", facts.copyright);
    visit("city", facts.city);
    visit("state", facts.state);
    visit("country", facts.country);
    visit("label", facts.label);
    visit("sublocation", facts.sublocation);
    visit("event", facts.event);
    visit("altText", facts.altText);
    visit("category", facts.category);
    visit("client", facts.client);
    visit("status", facts.status);
    visit("film", facts.film);
    visit("locationStatus", facts.locationStatus);
    visit("locationAccess", facts.locationAccess);
    visit("locationNotes", facts.locationNotes);
}

template <typename F> void forEachList(F &&visit, auto &facts)
{
    visit("keywords", facts.keywords);
    visit("people", facts.people);
    visit("pets", facts.pets);
    visit("hierarchy", facts.hierarchy);
}

template <typename F> void forEachReal(F &&visit, auto &facts)
{
    visit("focal", facts.focal);
    visit("aperture", facts.aperture);
    visit("shutter", facts.shutter);
    visit("latitude", facts.latitude);
    visit("longitude", facts.longitude);
}

qint64 truncated(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = std::trunc(value.toDouble());
    // Out of range or not finite: not a value we could have written.
    if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
        return 0;
    return qint64(number);
}

int wholeInt(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    if (number != std::floor(number) || number < std::numeric_limits<int>::min() ||
        number > std::numeric_limits<int>::max())
        return 0;
    return int(number);
}

} // namespace

QJsonObject factsToJson(const Facts &facts)
{
    QJsonObject o;
    forEachText([&](const char *key, const QString &text) { o.insert(QLatin1String(key), text); }, facts);
    forEachList(
        [&](const char *key, const QStringList &list) {
            o.insert(QLatin1String(key), QJsonArray::fromStringList(list));
        },
        facts);
    forEachReal([&](const char *key, double value) { o.insert(QLatin1String(key), value); }, facts);
    o.insert(QStringLiteral("taken"), double(facts.taken));
    o.insert(QStringLiteral("bytes"), double(facts.bytes));
    o.insert(QStringLiteral("iso"), facts.iso);
    o.insert(QStringLiteral("stars"), facts.stars);
    o.insert(QStringLiteral("gps"), facts.gps);
    QJsonArray details;
    for (const auto &[label, value] : facts.filmDetails)
        details.append(QJsonArray{label, value});
    o.insert(QStringLiteral("filmDetails"), details);
    return o;
}

Facts factsFromJson(const QJsonObject &o)
{
    Facts facts;
    forEachText([&](const char *key, QString &text) { text = o.value(QLatin1String(key)).toString(); },
                facts);
    forEachList(
        [&](const char *key, QStringList &list) {
            for (const QJsonValue &item : o.value(QLatin1String(key)).toArray())
                list.append(item.toString());
        },
        facts);
    forEachReal([&](const char *key, double &value) { value = o.value(QLatin1String(key)).toDouble(); },
                facts);
    facts.taken = truncated(o.value(QStringLiteral("taken")));
    facts.bytes = truncated(o.value(QStringLiteral("bytes")));
    facts.iso = wholeInt(o.value(QStringLiteral("iso")));
    facts.stars = wholeInt(o.value(QStringLiteral("stars")));
    facts.gps = o.value(QStringLiteral("gps")) == QJsonValue(true);
    for (const QJsonValue &item : o.value(QStringLiteral("filmDetails")).toArray()) {
        const QJsonArray pair = item.toArray();
        facts.filmDetails.append({pair.at(0).toString(), pair.at(1).toString()});
    }
    return facts;
}

const QList<QPair<QString, QString>> &filmDetailFields()
{
    static const QList<QPair<QString, QString>> fields{{"FilmISO", "Film ISO (box speed)"},
                                                       {"ShotAtISO", "Shot at ISO (EI)"},
                                                       {"FilmFormat", "Format"},
                                                       {"Expired", "Fresh / expired"},
                                                       {"FilmCamera", "Film camera"},
                                                       {"FilmLens", "Film lens"},
                                                       {"DateShot", "Date shot (roll)"},
                                                       {"RollNumber", "Roll #"},
                                                       {"FrameNumber", "Frame #"},
                                                       {"DevelopedAt", "Developed at"},
                                                       {"ScannedAt", "Scanned at"},
                                                       {"Process", "Process / developer"},
                                                       {"Scanner", "Scanner"},
                                                       {"FilmNotes", "Roll notes"}};
    return fields;
}

} // namespace library
