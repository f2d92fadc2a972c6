#include "library/PictureInfo.h"

#include "library/XmpTree.h"

#include <QSet>

namespace thumbs {

QStringList xmpKeywords(const QString &xmp)
{
    // The first dc:subject only; its items trimmed, empty ones and repeats
    // left out.
    const std::optional<xmp::XmpTree::Element> subject =
        xmp::XmpTree(xmp.toUtf8()).firstElement(u"dc:subject");
    if (!subject)
        return {};
    QStringList keywords;
    QSet<QString> seen;
    for (const QString &item : subject->items) {
        if (!item.isEmpty() && !seen.contains(item)) {
            seen.insert(item);
            keywords.append(item);
        }
    }
    return keywords;
}

} // namespace thumbs
