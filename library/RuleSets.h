#pragma once
// Filter rules saved under a name (the rule bar's "collections"): the rules
// and the ALL/ANY choice, kept as one JSON array in the settings store.

#include "library/FilterRules.h"

#include <QJsonArray>
#include <QJsonObject>

namespace library {

// "library/collections"; an empty array when missing or unreadable.
QJsonArray readSavedRuleSets();
void writeSavedRuleSets(const QJsonArray &sets);
// Stores the rules under the trimmed name, replacing every set of exactly
// that name and putting it last; false (nothing written) for a blank name.
bool saveRuleSet(const QString &name, bool any, const QList<FilterRule> &rules);
void deleteRuleSet(const QString &name);

struct RuleSet {
    QList<FilterRule> rules;
    bool any = false;
};
// A saved set's rules as the bar takes them back; missing parts read empty.
RuleSet ruleSetFrom(const QJsonObject &set);

} // namespace library
