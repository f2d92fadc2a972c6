#pragma once
// The search language of the filmstrip's search box and filter rules:
// free words, key:value terms with operators, "quotes", "-" to leave out,
// "|" for alternatives.

#include "library/Facts.h"

#include <QList>
#include <QString>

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

// The parts of the matcher.
bool matchesText(const QString &op, const QString &alternative, const QString &field);
bool matchesNumber(double x, const QString &op, const QString &alternative, double (*read)(const QString &));
double parseNumber(const QString &text);
double parseAperture(const QString &text);
double parseShutter(const QString &text);

} // namespace library
