#pragma once
// How the command line's values are read for their checks, and how a
// refusal names the option, the value given and what the option takes.

#include <QString>

#include <optional>

namespace optionchecks {

// A whole number in decimal digits with an optional sign, nothing around it.
std::optional<long long> wholeNumber(const QString &text);
bool inRange(const QString &text, long long low, long long high);
// A finite decimal number ("0.5", "-2", "1e3"), nothing around it.
std::optional<double> decimal(const QString &text);
bool decimalIn(const QString &text, double low, double high);
// "x,y", each a decimal from 0 to 1: a point as fractions of the picture.
bool isPicturePoint(const QString &text);
// Whether the text holds a line break or another control character.
bool hasControlCharacters(const QString &text);

// The value as a refusal shows it: control characters written as "\n",
// "\t" or "\xHH", and at most 200 characters of it.
QString shown(const QString &value);
// "--option: "value" is not accepted; it takes ..."
QString badValue(const QString &option, const QString &value, const QString &takes);
// The same with the reason: "--option: "value" is not accepted (reason); it takes ..."
QString badValue(const QString &option, const QString &value, const QString &reason, const QString &takes);

} // namespace optionchecks
