/*
 * Turns a smart collection's JSON rule into one SQL condition on a photos row named p.
 * smartCollectionSql takes the source first and then adds rating, labels, kinds, facets, pixel
 * sizes and the advanced rule group as separate parts, which are joined by AND. Text values go
 * through the SqlBuilder as binds, so they must be bound in the order in which their placeholders
 * end up in the text. A rule that cannot be put this way ends the work early with no result, and
 * the checks here leave the explanation in the builder's reason.
 */
#include "library/collections/CatalogSql.h"

#include <QHash>
#include <QJsonArray>

#include <cmath>

namespace collections {
namespace {

// Built once on first use. Each condition can stand between ANDs as it is and needs no bind.
const QHash<QString, QString> &specialLists()
{
    static const QHash<QString, QString> table{
        {"pending", "p.dirty <> ''"},
        {"conflicts", "p.conflict = 1"},
        {"missing", "p.missing = 1"},
        {"rejected", "p.rating = -1"},
        {"picks", "p.rating >= 4"},
        {"untagged", "NOT EXISTS (SELECT 1 FROM photo_keywords pk WHERE pk.photo_id = p.id)"},
        {"nogps", "(p.gps_lat IS NULL AND p.kind <> 6)"},
        {"photos", "p.kind NOT IN (6, 7)"},
        {"uncategorized", "p.category IS NULL"},
        {"lredited", "p.has_edits = 1"},
    };
    return table;
}

std::optional<QString> fail(SqlBuilder &b, const QString &reason)
{
    b.reason = reason;
    return std::nullopt;
}

// The source's part; false with the reason set when only the catalog program
// can start from it.
bool sourcePart(SqlBuilder &b, const QJsonObject &source, QStringList &parts)
{
    const QString kind = source.value("Kind").toString(QStringLiteral("all"));
    const bool recursive = source.value("Recursive").toBool(true);
    const QString path = source.value("Path").toString();
    if (kind == "all" || kind.isEmpty())
        return true;
    if (kind == "folder") {
        if (!path.isEmpty())
            parts << (recursive ? '(' + b.pathUnder(path) + ')' : b.pathDirectlyIn(path));
        return true;
    }
    if (kind == "folders") {
        QStringList terms;
        for (const QJsonValue &v : source.value("Paths").toArray())
            terms << (recursive ? b.pathUnder(v.toString()) : b.pathDirectlyIn(v.toString()));
        if (!terms.isEmpty())
            parts << '(' + terms.join(QLatin1String(" OR ")) + ')';
        return true;
    }
    if (kind == "root") {
        const double raw = source.value("Id").toDouble(0);
        // Casting a double beyond the range of qint64 is undefined in C++, so NaN, infinite and
        // huge ids become 0 instead.
        const qint64 id = std::isfinite(raw) && std::abs(raw) < 9.2e18 ? static_cast<qint64>(raw) : 0;
        if (!recursive && !path.isEmpty())
            parts
                << QStringLiteral("(p.root_id = %1 AND %2)").arg(QString::number(id), b.pathDirectlyIn(path));
        else
            parts << QStringLiteral("p.root_id = %1").arg(id);
        return true;
    }
    if (kind == "keyword") {
        if (!path.isEmpty())
            parts << b.keywordsCondition({path}, false);
        return true;
    }
    if (kind == "category") {
        if (path.isEmpty()) {
            parts << QStringLiteral("p.category IS NULL");
        } else {
            // Bound in separate statements because C++ does not fix the order in which function
            // arguments are evaluated, and the binds must follow the placeholders. For Travel the
            // pair takes Travel itself and Travel/Italy; the slash before the % keeps Travelling
            // out.
            const QString exact = b.bind(path);
            const QString below = b.bind(likeEscape(path) + QStringLiteral("/%"));
            parts << QStringLiteral("(p.category = %1 OR p.category LIKE %2%3)")
                         .arg(exact, below, escapeClause());
        }
        return true;
    }
    if (kind == "special") {
        const auto found = specialLists().constFind(path);
        if (found == specialLists().constEnd()) {
            b.reason = QStringLiteral("it starts from ORVIK's \"%1\" list").arg(path);
            return false;
        }
        parts << *found;
        return true;
    }
    b.reason = QStringLiteral("it starts from another collection");
    return false;
}

bool asksForSearchEngine(const QJsonObject &spec)
{
    if (!spec.value("Text").toString().trimmed().isEmpty() ||
        !spec.value("AiText").toString().trimmed().isEmpty())
        return true;
    if (!spec.value("SimilarTo").isNull()) // a missing key is not JSON null
        return true;
    const QJsonValue pinned = spec.value("PinnedIds");
    return pinned.isArray() && !pinned.toArray().isEmpty();
}

QString valueText(const QJsonValue &v)
{
    // Facet values may be numbers or booleans, for which toString() alone gives an empty string;
    // the variant turns 5 into the text 5.
    return v.isString() ? v.toString() : v.toVariant().toString();
}

// A facet's part; false with the reason set for a field outside the table.
bool facetPart(SqlBuilder &b, const QJsonObject &facet, QStringList &parts)
{
    const QJsonArray values = facet.value("Values").toArray();
    if (values.isEmpty())
        return true;
    const QString field = facet.value("Field").toString();
    const std::optional<FieldInfo> info = fieldColumn(field);
    if (!info) {
        b.reason = QStringLiteral("it filters by %1").arg(field);
        return false;
    }
    bool noneWanted = false;
    QStringList texts;
    // A JSON null asks for photos without the field. It is kept apart from the texts because
    // neither IN nor LIKE is true for a NULL column.
    for (const QJsonValue &v : values) {
        if (v.isNull())
            noneWanted = true;
        else
            texts << valueText(v);
    }
    if (info->fieldClass == FieldClass::Keyword) {
        parts << b.keywordsCondition(texts, noneWanted);
        return true;
    }
    QStringList terms;
    if (info->fieldClass == FieldClass::List) {
        // The column holds one item per line. Line breaks added at both ends let the pattern match
        // whole items wherever they stand: in a list of Anna and Bob, Bob is found between two
        // breaks, while Bo is not.
        for (const QString &t : texts)
            terms << QStringLiteral("(char(10) || (%1) || char(10)) LIKE %2%3")
                         .arg(info->column,
                              b.bind(QStringLiteral("%\n") + likeEscape(t.simplified()) +
                                     QStringLiteral("\n%")),
                              escapeClause());
        if (noneWanted)
            terms << QStringLiteral("((%1) IS NULL OR (%1) = '')").arg(info->column);
    } else {
        const QString expression = info->facet.isEmpty() ? info->column : info->facet;
        if (!texts.isEmpty()) {
            QStringList marks;
            for (const QString &t : texts)
                marks << b.bind(t);
            // The values are bound as text, so the expression is cast to text as well; in SQLite
            // the integer result of an expression would otherwise not equal a bound '5'.
            terms << QStringLiteral("CAST((%1) AS TEXT) IN (%2)").arg(expression, marks.join(','));
        }
        if (noneWanted)
            terms << QStringLiteral("(%1) IS NULL").arg(expression);
    }
    // terms cannot be empty here: values has at least one element, and each is either a null or a
    // text.
    parts << '(' + terms.join(QLatin1String(" OR ")) + ')';
    return true;
}

void sizePart(const QJsonObject &spec, const char *opKey, const char *valueKey, const char *expression,
              QStringList &parts)
{
    const QJsonValue op = spec.value(QLatin1String(opKey));
    const QJsonValue value = spec.value(QLatin1String(valueKey));
    if (op.isString() && value.isDouble())
        parts << QStringLiteral("%1 %2 %3")
                     .arg(QLatin1String(expression), sqlOperator(op.toString()),
                          QString::number(value.toInt()));
}

} // namespace

std::optional<QString> smartCollectionSql(SqlBuilder &builder, const QJsonObject &spec)
{
    // Gives the join something to hold when the rule adds no part, so the result is still a valid
    // condition, one that takes every row.
    QStringList parts{QStringLiteral("1=1")};
    if (!sourcePart(builder, spec.value("Source").toObject(), parts))
        return std::nullopt;
    if (asksForSearchEngine(spec))
        return fail(builder, QStringLiteral("it searches for words or by AI"));

    const QJsonValue rating = spec.value("Rating");
    if (rating.isDouble())
        parts << QStringLiteral("p.rating %1 %2")
                     .arg(sqlOperator(spec.value("RatingOp").toString()), QString::number(rating.toInt()));

    const QJsonArray labels = spec.value("Labels").toArray();
    if (!labels.isEmpty()) {
        QStringList terms, marks;
        for (const QJsonValue &v : labels) {
            // Photos without a label need a term of their own, since IN does not match NULL.
            if (v.toString() == "None")
                terms << QStringLiteral("p.label IS NULL");
            else
                marks << builder.bind(v.toString());
        }
        if (!marks.isEmpty())
            terms << QStringLiteral("p.label IN (%1)").arg(marks.join(','));
        parts << '(' + terms.join(QLatin1String(" OR ")) + ')';
    }

    QStringList kinds;
    for (const QJsonValue &v : spec.value("Kinds").toArray())
        if (const int code = kindCode(v.toString()); code != 0)
            kinds << QString::number(code);
    if (!kinds.isEmpty())
        parts << QStringLiteral("p.kind IN (%1)").arg(kinds.join(','));

    for (const QJsonValue &facet : spec.value("Facets").toArray())
        if (!facetPart(builder, facet.toObject(), parts))
            return std::nullopt;

    // EXIF orientations 5 to 8 turn the picture by a quarter, so the stored sides are swapped
    // before comparing: 6000 by 4000 with orientation 6 counts as 4000 wide.
    sizePart(spec, "WidthOp", "WidthValue",
             "(CASE WHEN p.orientation IN (5,6,7,8) THEN p.height ELSE p.width END)", parts);
    sizePart(spec, "HeightOp", "HeightValue",
             "(CASE WHEN p.orientation IN (5,6,7,8) THEN p.width ELSE p.height END)", parts);

    // The builder's catalogOnly flag decides whether the rule group stops the collection. Without
    // it, a missing or empty result just adds no part.
    const std::optional<QString> advanced = ruleGroupSql(builder, spec.value("Advanced").toObject());
    if (builder.catalogOnly)
        return std::nullopt;
    if (advanced && !advanced->isEmpty())
        parts << *advanced;
    return parts.join(QLatin1String(" AND "));
}

} // namespace collections
