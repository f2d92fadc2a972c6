#include "library/PictureInfo.h"

#include "library/XmlText.h"

#include <QSet>

namespace thumbs {

QStringList xmpKeywords(const QString &xmp)
{
    // Plain searches rather than lazy patterns: an item without its closing
    // tag ends the list instead of costing a scan to the end per item.
    QStringList keywords;
    QSet<QString> seen;
    const qsizetype open = xmp.indexOf(QLatin1String("<dc:subject>"));
    if (open < 0)
        return keywords;
    const qsizetype from = open + 12;
    const qsizetype close = xmp.indexOf(QLatin1String("</dc:subject>"), from);
    if (close < 0)
        return keywords;
    const QStringView inside = QStringView(xmp).sliced(from, close - from);
    qsizetype at = 0;
    while ((at = inside.indexOf(QLatin1String("<rdf:li"), at)) >= 0) {
        const qsizetype tagEnd = inside.indexOf(QLatin1Char('>'), at + 7);
        if (tagEnd < 0)
            break;
        if (inside[tagEnd - 1] == u'/') { // <rdf:li/>: an empty item
            at = tagEnd + 1;
            continue;
        }
        const qsizetype end = inside.indexOf(QLatin1String("</rdf:li>"), tagEnd + 1);
        if (end < 0)
            break;
        const QString keyword =
            xmp::decodeXmlEntities(inside.sliced(tagEnd + 1, end - tagEnd - 1).trimmed().toString())
                .trimmed();
        if (!keyword.isEmpty() && !seen.contains(keyword)) {
            seen.insert(keyword);
            keywords.append(keyword);
        }
        at = end + 9;
    }
    return keywords;
}

} // namespace thumbs
