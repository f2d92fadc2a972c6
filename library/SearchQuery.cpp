#include "library/SearchQuery.h"

#include "library/ThumbnailCache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <functional>

namespace library {

namespace {

bool equalsFolded(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool containsFolded(const QString &field, const QString &part)
{
    return field.contains(part, Qt::CaseInsensitive);
}

bool matchesList(const QString &op, const QString &alternative, const QStringList &list)
{
    return std::any_of(list.begin(), list.end(),
                       [&](const QString &entry) { return matchesText(op, alternative, entry); });
}

bool matchesSuffix(const QString &alternative, const QString &suffix)
{
    QString wanted = alternative.toLower();
    wanted.remove(QLatin1Char('.'));
    if (wanted == suffix)
        return true;
    if (equalsFolded(alternative, QStringLiteral("raw")) && thumbs::rawSuffixes().contains(suffix))
        return true;
    return equalsFolded(alternative, QStringLiteral("jpeg")) && suffix == QLatin1String("jpg");
}

bool matchesDate(const QString &op, const QString &alternative, const QString &date)
{
    if (op == QLatin1String(":") || op == QLatin1String("="))
        return date.startsWith(alternative);
    const int order = date.compare(alternative);
    if (op == QLatin1String(">"))
        return order > 0;
    if (op == QLatin1String(">="))
        return order >= 0;
    if (op == QLatin1String("<"))
        return order < 0;
    return order <= 0; // "<="
}

QString joined(std::initializer_list<QString> parts)
{
    return QStringList(parts).join(QLatin1Char(' '));
}

QString freeWordText(const QString &name, const Facts &f)
{
    return joined({name, f.camera, f.lens, f.keywords.join(QLatin1Char(' ')), f.title, f.caption, f.creator,
                   f.copyright, f.city, f.state, f.country, f.label, f.people.join(QLatin1Char(' ')),
                   f.sublocation, f.event, f.category, f.client});
}

QDateTime localTaken(const Facts &f)
{
    return QDateTime::fromMSecsSinceEpoch(f.taken, Qt::LocalTime);
}

// One alternative of one term.
bool matchesAlternative(const QueryTerm &term, const QString &alt, const QString &path, const Facts &f,
                        bool edited)
{
    const QString &key = term.key;
    const QString &op = term.op;
    const auto is = [&](std::initializer_list<const char *> names) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char *n) { return key == QLatin1String(n); });
    };
    const auto number = [&](double x) { return matchesNumber(x, key, op, alt); };
    const QFileInfo file(path);

    if (key.isEmpty())
        return containsFolded(freeWordText(file.fileName(), f), alt);
    if (is({"name", "filename"}))
        return containsFolded(file.fileName(), alt);
    if (is({"ext", "type"}))
        return matchesSuffix(alt, file.suffix().toLower());
    if (is({"folder", "in"}))
        return containsFolded(file.absolutePath(), alt);
    if (is({"keyword", "kw", "tag"}))
        return matchesList(op, alt, f.keywords);
    if (is({"person", "people"}))
        return matchesList(op, alt, f.people);
    if (is({"pet"}))
        return matchesList(op, alt, f.pets);

    static const QList<std::pair<QStringList, QString Facts::*>> equalOrContains{
        {{"camera"}, &Facts::camera},
        {{"lens"}, &Facts::lens},
        {{"category"}, &Facts::category},
        {{"client"}, &Facts::client},
        {{"status"}, &Facts::status},
        {{"film"}, &Facts::film},
        {{"place", "location"}, &Facts::sublocation},
        {{"event"}, &Facts::event},
        {{"city"}, &Facts::city},
        {{"state"}, &Facts::state},
        {{"country"}, &Facts::country}};
    for (const auto &[names, field] : equalOrContains)
        if (names.contains(key))
            return matchesText(op, alt, f.*field);
    static const QList<std::pair<QString, QString Facts::*>> containsOnly{{"title", &Facts::title},
                                                                          {"caption", &Facts::caption},
                                                                          {"creator", &Facts::creator},
                                                                          {"copyright", &Facts::copyright}};
    for (const auto &[name, field] : containsOnly)
        if (key == name)
            return containsFolded(f.*field, alt);

    if (is({"label", "color"}))
        return equalsFolded(alt, QStringLiteral("none")) ? f.label.isEmpty() : equalsFolded(f.label, alt);
    if (is({"rating", "stars"}))
        return number(f.stars);
    if (is({"iso"}))
        return f.iso >= 1 && number(f.iso);
    if (is({"focal"}))
        return f.focal > 0 && number(f.focal);
    if (is({"f", "aperture"}))
        return f.aperture > 0 && number(f.aperture);
    if (is({"shutter"}))
        return f.shutter > 0 && number(f.shutter);
    if (is({"size"}))
        return number(double(f.bytes) / 1048576.0);
    if (is({"year"}))
        return f.taken >= 1 && number(localTaken(f).date().year());
    if (is({"date"}))
        return f.taken >= 1 && matchesDate(op, alt, localTaken(f).toString(QStringLiteral("yyyy-MM-dd")));
    if (is({"has"})) {
        const QString what = alt.toLower();
        if (what == QLatin1String("gps"))
            return f.gps;
        if (what == QLatin1String("keywords"))
            return !f.keywords.isEmpty();
        if (what == QLatin1String("people"))
            return !f.people.isEmpty();
        if (what == QLatin1String("title"))
            return !f.title.isEmpty();
        if (what == QLatin1String("caption"))
            return !f.caption.isEmpty();
        return false;
    }
    if (is({"is"})) {
        const QString what = alt.toLower();
        if (what == QLatin1String("edited"))
            return edited;
        if (what == QLatin1String("raw"))
            return thumbs::rawSuffixes().contains(file.suffix().toLower());
        if (what == QLatin1String("rejected"))
            return f.stars < 0;
        return false;
    }
    const QString shortText =
        joined({file.fileName(), f.keywords.join(QLatin1Char(' ')), f.title, f.caption});
    return containsFolded(shortText, key + op + alt);
}

} // namespace

QList<QueryTerm> parseQuery(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"re((-?)(?:([A-Za-z]+)(>=|<=|:|=|>|<))?(?:"([^"]*)"|(\S+)))re"));
    QList<QueryTerm> terms;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QueryTerm term;
        term.negated = m.captured(1) == QLatin1String("-");
        term.key = m.captured(2).toLower();
        term.op = m.captured(3);
        term.value = m.captured(4).isEmpty() ? m.captured(5) : m.captured(4);
        if (term.key.isEmpty() && term.value.isEmpty())
            continue;
        terms.append(term);
    }
    return terms;
}

bool matchesText(const QString &op, const QString &alternative, const QString &field)
{
    return op == QLatin1String("=") ? equalsFolded(field, alternative) : containsFolded(field, alternative);
}

namespace {

std::optional<double> plainNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<double> readNumber(const QString &key, const QString &text)
{
    if (key == QLatin1String("f") || key == QLatin1String("aperture")) {
        QString number = text;
        number.remove(QLatin1Char('f'));
        number.remove(QLatin1Char('/'));
        return plainNumber(number);
    }
    if (key == QLatin1String("shutter") && text.contains(QLatin1Char('/'))) {
        const QStringList pieces = text.split(QLatin1Char('/'));
        if (pieces.size() != 2)
            return std::nullopt;
        const std::optional<double> numerator = plainNumber(pieces[0]);
        const std::optional<double> denominator = plainNumber(pieces[1]);
        if (!numerator || !denominator || *denominator == 0)
            return std::nullopt;
        return *numerator / *denominator;
    }
    return plainNumber(text);
}

bool matchesNumber(double x, const QString &key, const QString &op, const QString &alternative)
{
    const auto read = [&](const QString &text) { return readNumber(key, text).value_or(0); };
    constexpr double eps = 1e-9;
    if (op == QLatin1String(":") || op == QLatin1String("=")) {
        const qsizetype dash = alternative.indexOf(QLatin1Char('-'), 1);
        if (dash > 0) {
            const double a = read(alternative.left(dash));
            const double b = read(alternative.mid(dash + 1));
            return std::min(a, b) - eps <= x && x <= std::max(a, b) + eps;
        }
        const double v = read(alternative);
        return std::abs(x - v) < std::max(std::abs(v), 1.0) * 1e-6 + eps;
    }
    const double v = read(alternative);
    if (op == QLatin1String(">"))
        return x > v + eps;
    if (op == QLatin1String(">="))
        return x >= v - eps;
    if (op == QLatin1String("<"))
        return x < v - eps;
    return x <= v + eps; // "<="
}

bool matchesQuery(const QList<QueryTerm> &terms, const QString &path, const Facts &facts, bool edited)
{
    for (const QueryTerm &term : terms) {
        QStringList alternatives{term.value};
        if (term.value.contains(QLatin1Char('|')))
            alternatives = term.value.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const bool test = std::any_of(alternatives.begin(), alternatives.end(), [&](const QString &alt) {
            return matchesAlternative(term, alt, path, facts, edited);
        });
        if (test == term.negated)
            return false;
    }
    return true;
}

namespace {

// The example each number field's hint gives.
QString exampleOf(const QString &key)
{
    static const QList<std::pair<QStringList, QString>> examples{
        {{"rating", "stars"}, "rating>=4"}, {{"iso"}, "iso:100-800"}, {{"focal"}, "focal:50"},
        {{"f", "aperture"}, "f<=2.8"},      {{"shutter"}, "shutter<1/250"}, {{"size"}, "size>40"},
        {{"year"}, "year:2024"}};
    for (const auto &[keys, example] : examples)
        if (keys.contains(key))
            return example;
    return {};
}

} // namespace

QString queryHint(const QList<QueryTerm> &terms)
{
    for (const QueryTerm &term : terms) {
        const QString example = exampleOf(term.key);
        if (example.isEmpty())
            continue;
        QStringList alternatives{term.value};
        if (term.value.contains(QLatin1Char('|')))
            alternatives = term.value.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const bool range = term.op == QLatin1String(":") || term.op == QLatin1String("=");
        for (const QString &alt : alternatives) {
            const qsizetype dash = range ? alt.indexOf(QLatin1Char('-'), 1) : -1;
            const bool reads =
                dash > 0 ? readNumber(term.key, alt.left(dash)) && readNumber(term.key, alt.mid(dash + 1))
                         : readNumber(term.key, alt).has_value();
            if (!reads)
                return QStringLiteral("%1%2 needs a number, not \"%3\" (as in %4)")
                    .arg(term.key, term.op, alt, example);
        }
    }
    return {};
}

QString searchHelp()
{
    return QStringLiteral(
        "Search the folder's pictures. Words find any text: the name, camera, lens, keywords, title, "
        "caption, "
        "creator, copyright and place. \"Quotes\" keep a phrase together, and a leading - leaves pictures "
        "out.\n\n"
        "Or by field: rating>=4, label:red, keyword:beach, camera:x100, lens:35mm, iso:100-800, f<=2.8, "
        "focal:50, shutter<1/250, year:2024, date:2024-06, date>=2024-06-01, city:paris, title:..., "
        "caption:..., "
        "creator:..., person:..., category:..., client:..., status:..., film:..., place:..., event:..., "
        "ext:raf, "
        "type:raw, size>40 (MB), has:gps, has:people, is:edited, is:rejected.\n\n"
        "keyword=barn matches that keyword exactly; keyword=\"barn|silo\" either one.\n\n"
        "Combine any: rating>=3 camera:x100v -wedding");
}

} // namespace library
