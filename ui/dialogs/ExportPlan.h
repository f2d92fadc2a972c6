#pragma once
// The export dialog's answer for one source picture: where to write it, how,
// and the two choices the window's export flow applies afterwards.

#include "engine/model/ExportOptions.h"

#include <QString>

// The options an export plan starts from: TIFF, quality 95, the picture's own
// colour space, full size, with camera data, border and location, the
// writer's own resolution, no output sharpening.
inline ExportOptions planDefaultOptions()
{
    ExportOptions o;
    o.format = 0;
    o.border = true;
    o.ppi = 0;
    return o;
}

struct ExportPlan {
    QString target; // folder, "/", the file name, ".", the format's suffix
    QString folder; // cleaned; the caller makes it before the export
    ExportOptions options = planDefaultOptions();
    int existing = 0;    // target exists: 0 ask, 1 add a number, 2 overwrite
    bool reveal = false; // show the result in the file browser afterwards
};
