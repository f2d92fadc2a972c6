/*
 * Reads option values strictly and words the refusals. The range tests stand on the two parsers,
 * which return nothing for text that is not exactly one number, so a malformed number and one out
 * of range both come out as false. Both refusal texts pass the given value through the same
 * escaping and shortening, so a line feed in it does not split the message.
 */
#include "app/OptionText.h"

#include <QStringList>

#include <cmath>

namespace optionchecks {

namespace {

constexpr qsizetype kShownLength = 200;

} // namespace

std::optional<long long> wholeNumber(const QString &text)
{
    bool ok = false;
    const long long value = text.toLongLong(&ok, 10);
    // toLongLong skips white space around the digits, so " 5" would parse; comparing with the
    // trimmed text refuses it.
    if (!ok || text.trimmed() != text || text.isEmpty())
        return std::nullopt;
    return value;
}

bool inRange(const QString &text, long long low, long long high)
{
    const std::optional<long long> n = wholeNumber(text);
    return n && *n >= low && *n <= high;
}

std::optional<double> decimal(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value) || text.trimmed() != text || text.isEmpty())
        return std::nullopt;
    return value;
}

bool decimalIn(const QString &text, double low, double high)
{
    const std::optional<double> n = decimal(text);
    return n && *n >= low && *n <= high;
}

bool isPicturePoint(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(','));
    return parts.size() == 2 && decimalIn(parts[0], 0, 1) && decimalIn(parts[1], 0, 1);
}

bool hasControlCharacters(const QString &text)
{
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

QString shown(const QString &value)
{
    QString out;
    for (const QChar c : value.left(kShownLength)) {
        if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c.category() == QChar::Other_Control)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    // The count is that of the whole value before escaping: 250 characters give the first 200,
    // then "… (250 characters)".
    if (value.size() > kShownLength)
        out += QStringLiteral("… (%1 characters)").arg(value.size());
    return out;
}

QString badValue(const QString &option, const QString &value, const QString &takes)
{
    // The arguments go in with one call, so a "%3" typed inside the value stays as it is and is
    // not filled in.
    return QStringLiteral("%1: \"%2\" is not accepted; it takes %3").arg(option, shown(value), takes);
}

QString badValue(const QString &option, const QString &value, const QString &reason, const QString &takes)
{
    return QStringLiteral("%1: \"%2\" is not accepted (%3); it takes %4")
        .arg(option, shown(value), reason, takes);
}

} // namespace optionchecks
