#include "library/RuleSets.h"

#include "platform/AppSettings.h"

#include <QJsonDocument>

namespace library {

namespace {

const QString setsKey = QStringLiteral("library/collections");

QJsonArray withoutName(const QString &name)
{
    QJsonArray kept;
    for (const QJsonValue &set : readSavedRuleSets())
        if (set.toObject().value(QStringLiteral("name")).toString() != name)
            kept.append(set);
    return kept;
}

} // namespace

QJsonArray readSavedRuleSets()
{
    return QJsonDocument::fromJson(appSettings()->value(setsKey).toByteArray()).array();
}

void writeSavedRuleSets(const QJsonArray &sets)
{
    appSettings()->setValue(setsKey, QJsonDocument(sets).toJson(QJsonDocument::Compact));
}

bool saveRuleSet(const QString &name, bool any, const QList<FilterRule> &rules)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    QJsonArray ruleArray;
    for (const FilterRule &rule : rules)
        ruleArray.append(QJsonObject{
            {"field", rule.field}, {"op", rule.op}, {"value", rule.value}, {"value2", rule.value2}});
    QJsonArray sets = withoutName(trimmed);
    sets.append(QJsonObject{{"name", trimmed}, {"any", any}, {"rules", ruleArray}});
    writeSavedRuleSets(sets);
    return true;
}

void deleteRuleSet(const QString &name)
{
    writeSavedRuleSets(withoutName(name));
}

RuleSet ruleSetFrom(const QJsonObject &set)
{
    RuleSet out;
    for (const QJsonValue &item : set.value(QStringLiteral("rules")).toArray()) {
        const QJsonObject rule = item.toObject();
        const QJsonValue op = rule.value(QStringLiteral("op"));
        const double number = op.toDouble();
        out.rules.append({rule.value(QStringLiteral("field")).toString(),
                          op.isDouble() && number == int(number) ? int(number) : 0,
                          rule.value(QStringLiteral("value")).toString(),
                          rule.value(QStringLiteral("value2")).toString()});
    }
    out.any = set.value(QStringLiteral("any")).toBool(false);
    return out;
}

} // namespace library
