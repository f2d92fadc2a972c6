#pragma once
// Single XMP properties of a parsed packet: values, lists and GPS
// coordinates.

#include "library/XmpTree.h"

#include <QString>
#include <QStringList>

namespace library {

// The text of one property: the element's rdf:li items joined with ", ", or
// its text, else the attribute of that name; trimmed, empty when absent.
QString xmpValue(const xmp::XmpTree &xmp, QStringView name);
// The non-empty items of one list property (a plain-text element is a list
// of one); empty when absent.
QStringList xmpList(const xmp::XmpTree &xmp, QStringView name);
// "52,30.5N", "33,51,24.5S" or a signed decimal number, in degrees.
bool parseGpsCoordinate(const QString &text, double &degrees);

} // namespace library
