/*
 * Builds fragments of SQL conditions over the photo row p and collects their values in
 * SqlBuilder::binds. Each call to bind adds a value and returns its "?", so fragments must be
 * joined in the order in which they were built. The free functions escape LIKE patterns and turn
 * rule codes, kinds, number ranges and keyword paths into the forms the conditions use.
 */
#include "library/collections/CatalogSql.h"

namespace collections {

QString SqlBuilder::bind(const QVariant &value)
{
    binds.append(value);
    return QStringLiteral("?");
}

namespace {

// The folder with its trailing separators dropped and one appended.
QString folderPrefix(const QString &folder)
{
    const QChar separator = folderSeparator(folder);
    QString f = folder;
    // The single closing separator keeps a folder "C:\Pics" from also matching "C:\Pics2".
    while (f.endsWith(separator))
        f.chop(1);
    return f + separator;
}

} // namespace

QString SqlBuilder::pathUnder(const QString &folder)
{
    const QString placeholder = bind(likeEscape(folderPrefix(folder)) + '%');
    return QStringLiteral("p.path LIKE %1%2").arg(placeholder, escapeClause());
}

// The LIKE finds everything below the folder, and instr then refuses paths with a further
// separator. For "C:\Pics" the prefix has 8 characters, so the rest is read from character 9:
// "a.jpg" passes, "sub\a.jpg" does not.
QString SqlBuilder::pathDirectlyIn(const QString &folder)
{
    const QString f = folderPrefix(folder);
    const QString placeholder = bind(likeEscape(f) + '%');
    return QStringLiteral("(p.path LIKE %1%2 AND instr(substr(p.path, %3), '%4') = 0)")
        .arg(placeholder, escapeClause(), QString::number(f.size() + 1), folderSeparator(folder));
}

QString SqlBuilder::keywordsCondition(const QStringList &keywordPaths, bool orWithoutKeywords)
{
    QStringList parts;
    if (!keywordPaths.isEmpty()) {
        QStringList terms;
        for (const QString &kw : keywordPaths) {
            // Both values are bound in separate statements because C++ leaves the order of
            // argument evaluation open, and the binds must follow the placeholders.
            const QString exact = bind(kw);
            const QString below = bind(likeEscape(kw) + QStringLiteral("|%"));
            terms << QStringLiteral("(k.path = %1 OR k.path LIKE %2%3)").arg(exact, below, escapeClause());
        }
        parts << QStringLiteral(
                     "p.id IN (SELECT pk.photo_id FROM photo_keywords pk JOIN keywords k ON k.id = "
                     "pk.keyword_id WHERE %1)")
                     .arg(terms.join(QLatin1String(" OR ")));
    }
    if (orWithoutKeywords)
        parts << QStringLiteral("NOT EXISTS (SELECT 1 FROM photo_keywords pk WHERE pk.photo_id = p.id)");
    // No constraint at all still yields a valid condition, one that is true for every row.
    if (parts.isEmpty())
        return QStringLiteral("1=1");
    return '(' + parts.join(QLatin1String(" OR ")) + ')';
}

QString likeEscape(const QString &text)
{
    QString out = text;
    // Backslashes go first; done later, this would double the ones added before % and _. The
    // result only works in a LIKE that carries escapeClause.
    out.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    out.replace(QLatin1String("%"), QLatin1String("\\%"));
    out.replace(QLatin1String("_"), QLatin1String("\\_"));
    return out;
}

QString escapeClause()
{
    return QStringLiteral(" ESCAPE '\\'");
}

QString sqlOperator(const QString &code)
{
    if (code == QLatin1String("eq"))
        return QStringLiteral("=");
    if (code == QLatin1String("ne"))
        return QStringLiteral("<>");
    if (code == QLatin1String("gt"))
        return QStringLiteral(">");
    if (code == QLatin1String("lt"))
        return QStringLiteral("<");
    if (code == QLatin1String("le"))
        return QStringLiteral("<=");
    // Any code not listed above ends up here.
    return QStringLiteral(">=");
}

int kindCode(const QString &name)
{
    const QString n = name.trimmed().toUpper();
    if (n.isEmpty())
        return 8;
    if (n == "RAW")
        return 1;
    if (n == "JPEG" || n == "JPG")
        return 2;
    if (n == "TIFF" || n == "TIF")
        return 3;
    if (n == "PNG")
        return 4;
    if (n == "HEIF" || n == "HEIC")
        return 5;
    if (n == "AUDIO")
        return 6;
    if (n == "VIDEO")
        return 7;
    if (n == "OTHER")
        return 9;
    // 0 marks an unknown name; an empty one gave 8 above.
    return 0;
}

// Widens both ends for stored fractions: an aperture of 2.8 to 2.8 becomes 2.75 to 2.85, while
// shutter limits stay exact.
std::pair<double, double> numericRange(const QString &field, double low, double high)
{
    const double t = field == QLatin1String("aperture")  ? 0.05
                     : field == QLatin1String("shutter") ? 0.0
                                                         : 0.0005;
    return {low - t, high + t};
}

// " Animals | | Cat|" becomes "Animals|Cat"; a path of separators and blanks alone becomes empty.
QString normaliseKeywordPath(const QString &path)
{
    QStringList pieces;
    for (const QString &piece : path.split('|', Qt::SkipEmptyParts)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces << trimmed;
    }
    return pieces.join('|');
}

// The condition must refer to the keyword row as k.
QString keywordSubquery(const QString &condition)
{
    return QStringLiteral(
               "p.id IN (SELECT pk.photo_id FROM photo_keywords pk WHERE pk.keyword_id IN (SELECT id "
               "FROM keywords k WHERE %1))")
        .arg(condition);
}

} // namespace collections
