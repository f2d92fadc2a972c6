#pragma once
// The filter rule bar's vocabulary (fields, types, operators) and each rule
// written as a query of the search language. A rule's values never change
// what its query means: values are quoted where the language would read
// them otherwise, and a value that cannot be written gives no query.

#include <QList>
#include <QString>
#include <QStringList>

namespace library {

struct FilterField {
    enum Type { Words, Text, List, Number, Date, Rating, Label, FileType, Flag };
    QString key;
    QString label;
    QString group;
    Type type = Words;
};

// The 34 fields in menu order.
const QList<FilterField> &filterFields();
// The row of the key (exact); the first row ("All text") when none.
const FilterField &filterFieldFor(const QString &key);
// The operator texts of a type in combo order; empty outside 0..8.
QStringList operatorsFor(int type);

struct FilterRule {
    QString field; // a key of the table
    int op = 0;    // index into operatorsFor(the field's type)
    QString value;
    QString value2;
};

// Quotes removed, trimmed, and wrapped in quotes when it holds a blank or "|".
QString quoteValue(const QString &value);
// "a, b,,c" gives "\"a|b|c\"": one value of alternatives.
QString anyOfValue(const QString &text);

// The rule's query; empty when it yields none.
QString ruleQuery(const FilterRule &rule);
// One query for every rule that yields one, in rule order.
QStringList ruleQueries(const QList<FilterRule> &rules);

} // namespace library
