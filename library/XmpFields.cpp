#include "library/XmpFields.h"

#include <QRegularExpression>

namespace library {

namespace {

// The inner text of the first <name ...>...</name> element: the opening tag
// must follow the name with white space or ">".
bool elementText(const QString &xmp, const QString &name, QStringView &inner)
{
    const QString open = QLatin1Char('<') + name;
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    qsizetype closeAt = -2; // not searched yet
    for (qsizetype at = xmp.indexOf(open); at >= 0; at = xmp.indexOf(open, at + 1)) {
        const qsizetype after = at + open.size();
        if (after >= xmp.size())
            return false;
        const QChar next = xmp[after];
        if (next != QLatin1Char('>') && !next.isSpace())
            continue;
        const qsizetype tagEnd = xmp.indexOf(QLatin1Char('>'), after);
        if (tagEnd < 0)
            return false;
        if (closeAt < tagEnd + 1)
            closeAt = xmp.indexOf(close, tagEnd + 1);
        if (closeAt < 0)
            return false; // no closing tag further on for any later start
        inner = QStringView(xmp).sliced(tagEnd + 1, closeAt - tagEnd - 1);
        return true;
    }
    return false;
}

// The trimmed contents of each <rdf:li ...>...</rdf:li>, in order.
QStringList listItems(QStringView inner)
{
    QStringList items;
    qsizetype at = 0;
    while ((at = inner.indexOf(QLatin1String("<rdf:li"), at)) >= 0) {
        const qsizetype tagEnd = inner.indexOf(QLatin1Char('>'), at + 7);
        if (tagEnd < 0)
            break;
        if (inner[tagEnd - 1] == u'/') { // <rdf:li/>: an empty item
            items.append(QString());
            at = tagEnd + 1;
            continue;
        }
        const qsizetype end = inner.indexOf(QLatin1String("</rdf:li>"), tagEnd + 1);
        if (end < 0)
            break;
        items.append(inner.sliced(tagEnd + 1, end - tagEnd - 1).trimmed().toString());
        at = end + 9;
    }
    return items;
}

QString withoutTags(QStringView text)
{
    QString out;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(QLatin1Char('<'), at);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(QLatin1Char('>'), open);
        if (close < 0)
            break;
        out.append(text.sliced(at, open - at));
        at = close + 1;
    }
    out.append(text.sliced(at));
    return out;
}

// A forward-only search for one character: positions asked for only grow,
// so the text is scanned at most once.
class NextOf {
public:
    NextOf(const QString &text, QChar c) : text_(text), c_(c) {}
    qsizetype from(qsizetype at)
    {
        if (found_ != -1 && found_ < at)
            found_ = text_.indexOf(c_, at);
        return found_;
    }

private:
    const QString &text_;
    QChar c_;
    qsizetype found_ = -2;
};

// " name="value"" or with apostrophes, on one line.
QString attributeValue(const QString &xmp, const QString &name)
{
    const QString wanted = name + QLatin1Char('=');
    NextOf quote(xmp, QLatin1Char('"'));
    NextOf apostrophe(xmp, QLatin1Char('\''));
    NextOf lineEnd(xmp, QLatin1Char('\n'));
    for (qsizetype at = xmp.indexOf(wanted, 1); at >= 0; at = xmp.indexOf(wanted, at + 1)) {
        const qsizetype open = at + wanted.size();
        if (!xmp[at - 1].isSpace() || open >= xmp.size())
            continue;
        const QChar mark = xmp[open];
        if (mark != QLatin1Char('"') && mark != QLatin1Char('\''))
            continue;
        const qsizetype close = (mark == QLatin1Char('"') ? quote : apostrophe).from(open + 1);
        const qsizetype end = lineEnd.from(open + 1);
        if (close < 0 || (end >= 0 && end < close))
            continue;
        return xmp.mid(open + 1, close - open - 1).trimmed();
    }
    return {};
}

} // namespace

QString xmpValue(const QString &xmp, const QString &name)
{
    QStringView inner;
    if (!elementText(xmp, name, inner))
        return attributeValue(xmp, name);
    const QStringList items = listItems(inner);
    if (!items.isEmpty())
        return items.join(QStringLiteral(", ")).trimmed();
    return withoutTags(inner).trimmed();
}

QStringList xmpList(const QString &xmp, const QString &name)
{
    QStringView inner;
    if (!elementText(xmp, name, inner))
        return {};
    QStringList items;
    for (const QString &item : listItems(inner))
        if (!item.isEmpty())
            items.append(item);
    if (items.isEmpty() && !inner.contains(QLatin1Char('<'))) {
        const QString only = inner.trimmed().toString();
        if (!only.isEmpty())
            items.append(only);
    }
    return items;
}

QString unescapeXml(const QString &text)
{
    static const std::pair<QLatin1String, QChar> entities[] = {{QLatin1String("&amp;"), QLatin1Char('&')},
                                                               {QLatin1String("&lt;"), QLatin1Char('<')},
                                                               {QLatin1String("&gt;"), QLatin1Char('>')},
                                                               {QLatin1String("&quot;"), QLatin1Char('"')},
                                                               {QLatin1String("&apos;"), QLatin1Char('\'')}};
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        bool decoded = false;
        if (text[i] == QLatin1Char('&')) {
            for (const auto &[entity, character] : entities) {
                if (QStringView(text).sliced(i).startsWith(entity)) {
                    out.append(character);
                    i += entity.size();
                    decoded = true;
                    break;
                }
            }
        }
        if (!decoded)
            out.append(text[i++]);
    }
    return out;
}

bool parseGpsCoordinate(const QString &text, double &degrees)
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([0-9.]+),([0-9.]+)(?:,([0-9.]+))?\\s*([NSEWnsew])\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (m.hasMatch()) {
        const auto number = [](const QString &t) {
            bool ok = false;
            const double value = t.toDouble(&ok);
            return ok ? value : 0.0;
        };
        degrees = number(m.captured(1)) + number(m.captured(2)) / 60 + number(m.captured(3)) / 3600;
        const QString direction = m.captured(4).toUpper();
        if (direction == QLatin1String("S") || direction == QLatin1String("W"))
            degrees = -degrees;
        return true;
    }
    const QString trimmed = text.trimmed();
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || trimmed.isEmpty())
        return false;
    degrees = value;
    return true;
}

} // namespace library
