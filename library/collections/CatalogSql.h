#pragma once
// Pieces of the SQL conditions that translate the catalog program's smart
// collections: every value from a rule, path or keyword is bound to a "?"
// placeholder, in the order the placeholders appear, never put in the text.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <optional>
#include <utility>

namespace collections {

// The catalog program's path separator: catalog paths are Windows paths.
inline constexpr QChar kCatalogSeparator = u'\\';

// The separator of a catalog folder as the catalog stores it: a catalog kept
// on a system with slash paths stores its folders and pictures with slashes.
inline QChar folderSeparator(const QString &folder)
{
    return folder.contains(u'/') && !folder.contains(kCatalogSeparator) ? QChar(u'/') : kCatalogSeparator;
}

struct SqlBuilder {
    QVariantList binds;
    QString reason;
    bool catalogOnly = false;

    QString bind(const QVariant &value);
    QString pathUnder(const QString &folder);
    QString pathDirectlyIn(const QString &folder);
    QString keywordsCondition(const QStringList &keywordPaths, bool orWithoutKeywords);
};

QString likeEscape(const QString &text);
QString escapeClause();
QString sqlOperator(const QString &code);
int kindCode(const QString &name);
std::pair<double, double> numericRange(const QString &field, double low, double high);
QString normaliseKeywordPath(const QString &path);
QString keywordSubquery(const QString &condition);

enum class FieldClass : qint32 {
    Text = 0,
    Number = 1,
    Date = 2,
    Integer = 3,
    Label = 4,
    Keyword = 5,
    Flag = 6,
    Kind = 7,
    Folder = 8,
    Category = 9,
    List = 10,
};

struct FieldInfo {
    FieldClass fieldClass = FieldClass::Text;
    QString column;
    QString facet;
};

// The catalog field's class and column expressions over the row p; nothing
// for a field the catalog table does not hold (names compared exactly).
std::optional<FieldInfo> fieldColumn(const QString &field);

// One node of an "Advanced" rule tree as a condition: nothing when it cannot
// be translated (the builder is then flagged), empty for no constraint.
std::optional<QString> ruleGroupSql(SqlBuilder &builder, const QJsonObject &node);
// A readable summary of a smart collection's criteria.
QString describeRules(const QJsonObject &query);

// A whole smart collection's rules as one condition on p, or nothing
// with the builder's reason set.
std::optional<QString> smartCollectionSql(SqlBuilder &builder, const QJsonObject &spec);

} // namespace collections
