#include "library/XmlText.h"

#include <algorithm>

namespace xmp {

namespace {

// The character a reference names, or none (0) when it is not one.
char32_t referenceValue(QStringView name)
{
    if (name == u"amp")
        return '&';
    if (name == u"lt")
        return '<';
    if (name == u"gt")
        return '>';
    if (name == u"quot")
        return '"';
    if (name == u"apos")
        return '\'';
    if (name.size() < 2 || name[0] != u'#')
        return 0;
    const bool hex = name[1] == u'x' || name[1] == u'X';
    const QStringView digits = name.sliced(hex ? 2 : 1);
    if (digits.isEmpty() || digits.size() > 8)
        return 0;
    bool ok = false;
    const uint value = digits.toUInt(&ok, hex ? 16 : 10);
    // Digits only: toUInt would also take a sign or blanks.
    for (QChar c : digits)
        if (!(c.isDigit() || (hex && QStringLiteral("abcdefABCDEF").contains(c))))
            return 0;
    if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return char32_t(value);
}

} // namespace

QString decodeXmlEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text[i];
        if (c == QLatin1Char('&')) {
            // The longest reference is "&#x10FFFF;"; look no further.
            const qsizetype reach = std::min<qsizetype>(11, text.size() - i - 1);
            const qsizetype found = QStringView(text).sliced(i + 1, reach).indexOf(QLatin1Char(';'));
            const qsizetype semicolon = found < 0 ? -1 : i + 1 + found;
            if (semicolon > i + 1) {
                const char32_t value = referenceValue(QStringView(text).sliced(i + 1, semicolon - i - 1));
                if (value) {
                    out.append(QString::fromUcs4(&value, 1));
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        out.append(c);
        ++i;
    }
    return out;
}

} // namespace xmp
