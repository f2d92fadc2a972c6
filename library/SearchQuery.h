#pragma once
// The search language of the filmstrip's search box and filter rules:
// free words, key:value terms with operators, "quotes", "-" to leave out,
// "|" for alternatives.

#include "library/Facts.h"

#include <QList>
#include <QString>

#include <optional>

namespace library {

struct QueryTerm {
    QString key; // lower-cased; empty for a free word
    QString op;  // ">=", "<=", ":", "=", ">", "<"; empty without a key
    QString value;
    bool negated = false;

    bool operator==(const QueryTerm &) const = default;
};

QList<QueryTerm> parseQuery(const QString &text);
// True when every term holds for the picture.
bool matchesQuery(const QList<QueryTerm> &terms, const QString &path, const Facts &facts, bool edited);
QString searchHelp();
// What the search box tells about terms it cannot read: a number field
// whose value is not a number ("rating>=abc") reads it as 0, so the search
// finds more than was meant. Empty when every term reads.
QString queryHint(const QList<QueryTerm> &terms);

// The number a number field's value stands for, in the key's own form
// ("f/2.8" or "f2.8" for an aperture, "1/250" or "0.5" for a shutter);
// nothing when the text is not one finite number of that form. The search
// compares with it, and the search box's hint and the filter rules ask it
// whether a value reads, so the three never disagree.
std::optional<double> readNumber(const QString &key, const QString &text);

// The parts of the matcher. An alternative that does not read compares as 0.
bool matchesText(const QString &op, const QString &alternative, const QString &field);
bool matchesNumber(double x, const QString &key, const QString &op, const QString &alternative);

} // namespace library
