#pragma once
// The three export formats: 0 TIFF 16-bit, 1 JPEG, 2 PNG.

#include <QString>

QString exportFormatName(int format);
QString exportSuffix(int format);
