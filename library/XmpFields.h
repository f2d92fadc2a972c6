#pragma once
// Single XMP properties read out of packet text without a parser: values,
// lists, entity decoding and GPS coordinates. Every search only moves
// forward, so hostile packets cost time linear in their size.

#include <QString>
#include <QStringList>

namespace library {

// The text of one property (element or attribute form); empty when absent.
QString xmpValue(const QString &xmp, const QString &name);
// The items of one list property; empty when absent.
QStringList xmpList(const QString &xmp, const QString &name);
// The five predefined entities, one pass ("&amp;lt;" gives "&lt;").
QString unescapeXml(const QString &text);
// "52,30.5N", "33,51,24.5S" or a signed decimal number, in degrees.
bool parseGpsCoordinate(const QString &text, double &degrees);

} // namespace library
