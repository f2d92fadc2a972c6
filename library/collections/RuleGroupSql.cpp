/*
 * Turns a JSON tree of rules into an SQL condition on the photos table, which the surrounding
 * query must call p. ruleGroupSql walks the groups and hands each leaf to ruleSql, which finds the
 * field's column and passes the rule on to the function for its class. Compared values go through
 * SqlBuilder::bind, while column expressions are put into the text as they are. An empty string
 * means "no condition" and is dropped by the group above; nullopt means the field has no column,
 * which the builder also records. describeRules is separate and words a query for people.
 */
#include "library/collections/CatalogSql.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace collections {
namespace {

// A value of another JSON type counts as missing: a Value stored as the number 5 reads as empty,
// so its text must be a string.
QString textOf(const QJsonObject &node, const char *key)
{
    const QJsonValue v = node.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

// Reads with the C locale, so "3.5" means the same whatever the user's language. Infinity and NaN
// can parse as doubles, hence the extra test.
std::optional<double> numberOf(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString textRule(SqlBuilder &b, const QString &op, const QString &c, const QString &v)
{
    const QString e = escapeClause();
    if (op == "is")
        return QStringLiteral("(%1) = %2 COLLATE NOCASE").arg(c, b.bind(v));
    // Comparing with NULL gives NULL, which would leave out pictures that have no value; the first
    // test keeps them in.
    if (op == "isnot")
        return QStringLiteral("((%1) IS NULL OR (%1) <> %2 COLLATE NOCASE)").arg(c, b.bind(v));
    // The wildcards are added after likeEscape so that they stay wildcards.
    if (op == "contains")
        return QStringLiteral("(%1) LIKE %2%3").arg(c, b.bind('%' + likeEscape(v) + '%'), e);
    if (op == "notcontains")
        return QStringLiteral("((%1) IS NULL OR (%1) NOT LIKE %2%3)")
            .arg(c, b.bind('%' + likeEscape(v) + '%'), e);
    if (op == "starts")
        return QStringLiteral("(%1) LIKE %2%3").arg(c, b.bind(likeEscape(v) + '%'), e);
    if (op == "ends")
        return QStringLiteral("(%1) LIKE %2%3").arg(c, b.bind('%' + likeEscape(v)), e);
    // "a, ,b" gives the two items a and b; a list of nothing but commas and blanks gives no
    // condition, not an empty IN ().
    if (op == "anyof") {
        QStringList items;
        for (const QString &item : v.split(','))
            if (!item.trimmed().isEmpty())
                items << item.trimmed();
        if (items.isEmpty())
            return {};
        QStringList marks;
        for (const QString &item : items)
            marks << b.bind(item);
        // SQLite takes the collation of an IN list from its left side, so NOCASE has to stand
        // there.
        return QStringLiteral("(%1) COLLATE NOCASE IN (%2)").arg(c, marks.join(','));
    }
    if (op == "empty")
        return QStringLiteral("((%1) IS NULL OR (%1) = '')").arg(c);
    if (op == "notempty")
        return QStringLiteral("((%1) IS NOT NULL AND (%1) <> '')").arg(c);
    return {};
}

QString numberRule(SqlBuilder &b, const QString &field, bool integer, const QString &op, const QString &c,
                   const QString &v, const QString &w)
{
    // These two come before the value is parsed because they have none; further down they would be
    // dropped as not a number.
    if (op == "empty")
        return QStringLiteral("(%1) IS NULL").arg(c);
    if (op == "notempty")
        return QStringLiteral("(%1) IS NOT NULL").arg(c);
    std::optional<double> x = numberOf(v);
    if (!x)
        return {};
    if (integer)
        *x = std::round(*x);
    // The bounds are bound in statements of their own: as arguments of one call their order would
    // be left to the compiler.
    const auto between = [&](std::pair<double, double> range) {
        const QString lo = b.bind(range.first);
        const QString hi = b.bind(range.second);
        return QStringLiteral("(%1) BETWEEN %2 AND %3").arg(c, lo, hi);
    };
    if (op == "between") {
        const std::optional<double> y = numberOf(w);
        if (!y)
            return {};
        // Either order of the two values works: 5 and 2 become the range from 2 to 5.
        return between(numericRange(field, std::min(*x, *y), std::max(*x, *y)));
    }
    if (op == "eq")
        return between(numericRange(field, *x, *x));
    // A NULL column stays NULL under NOT, so pictures without a value don't match, unlike "isnot"
    // in textRule.
    if (op == "ne")
        return QStringLiteral("NOT (%1)").arg(between(numericRange(field, *x, *x)));
    return QStringLiteral("(%1) %2 %3").arg(c, sqlOperator(op), b.bind(*x));
}

// Dates are compared as text of the form 2024-05-03T10:00:00, where alphabetical order is also
// order in time. A value may be just the front part of such a text.
QString dateRule(SqlBuilder &b, const QString &op, const QString &c, const QString &v, const QString &w)
{
    // The prefix sets the span: "2024-05" matches the whole month, "2024-05-03" one day.
    if (op == "on")
        return QStringLiteral("(%1) LIKE %2%3").arg(c, b.bind(likeEscape(v) + '%'), escapeClause());
    if (op == "before")
        return QStringLiteral("(%1) < %2").arg(c, b.bind(v));
    // The column is cut to the value's length first. For "2024-05-03" a picture of 10:00 that day
    // then compares equal and is left out; uncut, its longer text would count as later.
    if (op == "after")
        return QStringLiteral("substr((%1), 1, %2) > %3").arg(c, QString::number(v.size()), b.bind(v));
    // Each end is cut to the length of its own value, so the last day or month is included in
    // full.
    if (op == "between") {
        const QString low = b.bind(v);
        const QString high = b.bind(w);
        return QStringLiteral("(substr((%1), 1, %2) >= %3 AND substr((%1), 1, %4) <= %5)")
            .arg(c, QString::number(v.size()), low, QString::number(w.size()), high);
    }
    if (op == "lastdays") {
        bool ok = false;
        qint64 days = QLocale::c().toLongLong(v, &ok);
        // A value that isn't a whole number falls back to 30 days. The bound text is a strftime
        // modifier such as "-30 days".
        if (!ok)
            days = 30;
        return QStringLiteral("(%1) >= strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', %2)")
            .arg(c, b.bind(QStringLiteral("-%1 days").arg(days)));
    }
    // Characters 6 to 10 of 2024-05-03 are "05-03", so the value is month and day, in any year.
    if (op == "monthday")
        return QStringLiteral("substr((%1), 6, 5) = %2").arg(c, b.bind(v));
    if (op == "empty")
        return QStringLiteral("(%1) IS NULL").arg(c);
    if (op == "notempty")
        return QStringLiteral("(%1) IS NOT NULL").arg(c);
    return {};
}

QString labelRule(SqlBuilder &b, const QString &op, const QString &v)
{
    // Label comparisons are exact, so the value is brought to one form first: "RED" and "red" both
    // become "Red".
    const QString label = v.left(1).toUpper() + v.mid(1).toLower();
    if (op == "is")
        return QStringLiteral("p.label = %1").arg(b.bind(label));
    if (op == "isnot")
        return QStringLiteral("(p.label IS NULL OR p.label <> %1)").arg(b.bind(label));
    if (op == "empty")
        return QStringLiteral("p.label IS NULL");
    if (op == "notempty")
        return QStringLiteral("p.label IS NOT NULL");
    return {};
}

QString keywordRule(SqlBuilder &b, const QString &op, const QString &v)
{
    const auto has = [&] {
        // With bars around both sides only whole levels match: "Birds" is found in
        // "|Animals|Birds|Owl|" but not in "|Birdsong|".
        const QString pattern =
            QStringLiteral("%|") + likeEscape(normaliseKeywordPath(v)) + QStringLiteral("|%");
        return keywordSubquery(
            QStringLiteral("('|' || k.path || '|') LIKE %1%2").arg(b.bind(pattern), escapeClause()));
    };
    if (op == "has")
        return has();
    // Needs keywordSubquery to return a single term, as the NOT is simply put in front of it.
    if (op == "hasnot")
        return QStringLiteral("NOT ") + has();
    if (op == "contains")
        return keywordSubquery(
            QStringLiteral("k.path LIKE %1%2").arg(b.bind('%' + likeEscape(v) + '%'), escapeClause()));
    if (op == "empty")
        return QStringLiteral("NOT EXISTS (SELECT 1 FROM photo_keywords pk WHERE pk.photo_id = p.id)");
    if (op == "notempty")
        return QStringLiteral("EXISTS (SELECT 1 FROM photo_keywords pk WHERE pk.photo_id = p.id)");
    return {};
}

QString folderRule(SqlBuilder &b, const QString &op, const QString &c, const QString &v)
{
    const QChar separator = folderSeparator(v);
    QString folder = v;
    // Separators at the end are taken off so that a folder compares the same with or without them.
    while (folder.endsWith(separator))
        folder.chop(1);
    // One separator is put back before the wildcard: "Pics" then covers its subfolders but not its
    // neighbour "Pics2".
    const auto under = [&] { return b.bind(likeEscape(folder + separator) + '%'); };
    if (op == "in")
        return QStringLiteral("p.path LIKE %1%2").arg(under(), escapeClause());
    if (op == "notin")
        return QStringLiteral("p.path NOT LIKE %1%2").arg(under(), escapeClause());
    if (op == "exact")
        return QStringLiteral("(%1) = %2 COLLATE NOCASE").arg(c, b.bind(folder));
    if (op == "contains")
        return QStringLiteral("(%1) LIKE %2%3").arg(c, b.bind('%' + likeEscape(v) + '%'), escapeClause());
    return {};
}

QString categoryRule(SqlBuilder &b, const QString &op, const QString &v)
{
    // Matches a category with all below it: "Nature" takes in "Nature/Birds" but not "Nature2".
    // The form must use %1 for the exact value, %2 for the pattern and %3 for the escape clause.
    const auto tree = [&](const char *form) {
        const QString exact = b.bind(v);
        const QString below = b.bind(likeEscape(v) + QStringLiteral("/%"));
        return QString::fromLatin1(form).arg(exact, below, escapeClause());
    };
    if (op == "under")
        return tree("(p.category = %1 OR p.category LIKE %2%3)");
    if (op == "is")
        return QStringLiteral("p.category = %1").arg(b.bind(v));
    // Excludes the whole branch, while "is" matches the one category alone.
    if (op == "isnot")
        return tree("(p.category IS NULL OR NOT (p.category = %1 OR p.category LIKE %2%3))");
    if (op == "empty")
        return QStringLiteral("p.category IS NULL");
    if (op == "notempty")
        return QStringLiteral("p.category IS NOT NULL");
    return {};
}

QString listRule(SqlBuilder &b, const QString &op, const QString &c, const QString &v)
{
    // The column holds one entry per line. With a line break around both sides "Blue" matches the
    // whole line in "Red\nBlue" but not "Bluebell"; simplified() also turns line breaks inside the
    // value into spaces.
    const auto line = [&] {
        return b.bind(QStringLiteral("%\n") + likeEscape(v.simplified()) + QStringLiteral("\n%"));
    };
    if (op == "has")
        return QStringLiteral("(char(10) || (%1) || char(10)) LIKE %2%3").arg(c, line(), escapeClause());
    // Joining NULL with || gives NULL, so an empty list needs its own test to count as not having
    // the entry.
    if (op == "hasnot")
        return QStringLiteral("((%1) IS NULL OR (char(10) || (%1) || char(10)) NOT LIKE %2%3)")
            .arg(c, line(), escapeClause());
    if (op == "contains")
        return QStringLiteral("(%1) LIKE %2%3").arg(c, b.bind('%' + likeEscape(v) + '%'), escapeClause());
    if (op == "empty")
        return QStringLiteral("((%1) IS NULL OR (%1) = '')").arg(c);
    if (op == "notempty")
        return QStringLiteral("((%1) IS NOT NULL AND (%1) <> '')").arg(c);
    return {};
}

std::optional<QString> ruleSql(SqlBuilder &b, const QJsonObject &node)
{
    const QString field = textOf(node, "Field");
    const QString op = textOf(node, "Op");
    if (field.isEmpty() || op.isEmpty())
        return QString();
    const std::optional<FieldInfo> info = fieldColumn(field);
    if (!info) {
        // These marks outlast the nullopt, which ruleGroupSql drops when the rule is part of a
        // group.
        b.catalogOnly = true;
        b.reason =
            QStringLiteral("a rule on %1").arg(field == "anytext" ? QStringLiteral("all text") : field);
        return std::nullopt;
    }
    const QString v = textOf(node, "Value").trimmed();
    const QString w = textOf(node, "Value2").trimmed();
    // A rule still without its value puts no condition on the result. The four operators named
    // here need none.
    if (op != "empty" && op != "notempty" && v.isEmpty() && op != "true" && op != "false")
        return QString();
    const QString &c = info->column;
    switch (info->fieldClass) {
    case FieldClass::Text:
        return textRule(b, op, c, v);
    case FieldClass::Number:
    case FieldClass::Integer:
        return numberRule(b, field, info->fieldClass == FieldClass::Integer, op, c, v, w);
    case FieldClass::Date:
        return dateRule(b, op, c, v, w);
    case FieldClass::Label:
        return labelRule(b, op, v);
    case FieldClass::Keyword:
        return keywordRule(b, op, v);
    case FieldClass::Flag:
        // A flag that is NULL counts as not set, and an operator other than "true" asks for unset
        // flags.
        return QString::fromLatin1(op == "true" ? "COALESCE((%1),0) <> 0" : "COALESCE((%1),0) = 0").arg(c);
    case FieldClass::Kind: {
        int k = kindCode(v);
        // The value may be a kind's name or its number; what is neither ends up as 0.
        if (k == 0) {
            bool ok = false;
            k = QLocale::c().toInt(v, &ok);
            if (!ok)
                k = 0;
        }
        return QString::fromLatin1(op == "isnot" ? "p.kind <> %1" : "p.kind = %1").arg(k);
    }
    case FieldClass::Folder:
        return folderRule(b, op, c, v);
    case FieldClass::Category:
        return categoryRule(b, op, v);
    case FieldClass::List:
        return listRule(b, op, c, v);
    }
    return QString();
}

// Collects the leaves depth first into one flat list; how a group joins its rules is not told. A
// node without a field adds nothing, which also covers a query that has no "Advanced" part.
void describeNode(const QJsonObject &node, QStringList &phrases)
{
    if (node.value("IsGroup").toBool(false)) {
        for (const QJsonValue &child : node.value("Children").toArray())
            describeNode(child.toObject(), phrases);
        return;
    }
    const QString field = textOf(node, "Field");
    if (!field.isEmpty())
        phrases << (field + ' ' + textOf(node, "Op") + ' ' + textOf(node, "Value")).trimmed();
}

} // namespace

std::optional<QString> ruleGroupSql(SqlBuilder &builder, const QJsonObject &node)
{
    if (!(node.value("IsGroup").isBool() && node.value("IsGroup").toBool()))
        return ruleSql(builder, node);
    QStringList kept;
    for (const QJsonValue &child : node.value("Children").toArray()) {
        const std::optional<QString> part = ruleGroupSql(builder, child.toObject());
        if (part && !part->isEmpty())
            kept << *part;
    }
    // A group left without conditions vanishes from its parent too, so no empty brackets reach the
    // SQL.
    if (kept.isEmpty())
        return QString();
    const QString match = textOf(node, "Match");
    if (match == "any")
        return '(' + kept.join(QLatin1String(" OR ")) + ')';
    if (match == "none")
        return QStringLiteral("NOT (") + kept.join(QLatin1String(" OR ")) + ')';
    // A Match other than "any" or "none" means that all must hold. The brackets keep a nested
    // group whole: (a OR b) inside an "all" group with c gives ((a OR b) AND c).
    return '(' + kept.join(QLatin1String(" AND ")) + ')';
}

QString describeRules(const QJsonObject &query)
{
    QStringList phrases;
    const QJsonValue source = query.value("Source");
    if (source.isObject() && source.toObject().value("Kind").toString() == "folder")
        phrases << QStringLiteral("in %1").arg(source.toObject().value("Path").toString());
    const QJsonValue rating = query.value("Rating");
    if (rating.isDouble())
        phrases << QStringLiteral("rating %1 %2")
                       .arg(query.value("RatingOp").toString() == "le" ? QStringLiteral("at most")
                                                                       : QStringLiteral("at least"))
                       .arg(rating.toInt());
    describeNode(query.value("Advanced").toObject(), phrases);
    return phrases.join(QLatin1String(", "));
}

} // namespace collections
