/*
 * Maps an export format number to its display label and its file suffix; a number outside 0 to 2
 * gives a null string from both.
 */
#include "io/ExportFormat.h"

QString exportFormatName(int format)
{
    switch (format) {
    case 0:
        return QStringLiteral("TIFF (16-bit)");
    case 1:
        return QStringLiteral("JPEG");
    case 2:
        return QStringLiteral("PNG");
    default:
        return {};
    }
}

QString exportSuffix(int format)
{
    switch (format) {
    case 0:
        return QStringLiteral("tif");
    case 1:
        return QStringLiteral("jpg");
    case 2:
        return QStringLiteral("png");
    default:
        return {};
    }
}
