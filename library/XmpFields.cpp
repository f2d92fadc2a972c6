#include "library/XmpFields.h"

#include <QRegularExpression>

namespace library {

QString xmpValue(const xmp::XmpTree &xmp, QStringView name)
{
    const std::optional<xmp::XmpTree::Element> element = xmp.firstElement(name);
    if (!element) {
        const QStringList attributes = xmp.attributeValues(name);
        return attributes.isEmpty() ? QString() : attributes.front().trimmed();
    }
    if (!element->items.isEmpty())
        return element->items.join(QStringLiteral(", ")).trimmed();
    return element->text.trimmed();
}

QStringList xmpList(const xmp::XmpTree &xmp, QStringView name)
{
    const std::optional<xmp::XmpTree::Element> element = xmp.firstElement(name);
    if (!element)
        return {};
    QStringList items;
    for (const QString &item : element->items)
        if (!item.isEmpty())
            items.append(item);
    if (items.isEmpty() && !element->hasChildElements) {
        const QString only = element->text.trimmed();
        if (!only.isEmpty())
            items.append(only);
    }
    return items;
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
