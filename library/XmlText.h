#pragma once
// XML text as found in XMP packets, read without a parser.

#include <QString>

namespace xmp {

// One pass over the text: the five standard entities and decimal or hex
// character references become their characters ("&amp;lt;" gives "&lt;").
// Anything else, malformed references included, stays as written.
QString decodeXmlEntities(const QString &text);

} // namespace xmp
