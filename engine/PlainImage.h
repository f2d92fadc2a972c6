#pragma once
// Plain image files (JPEG, PNG, TIFF, ...) read by Qt into the engine's
// working form: linear BT.2020 RGBA floats with alpha 1.

#include "raw/DecodedPicture.h"

#include <QString>

// Scaled to previewLongSide when that is at least 1 and the image is larger.
// Throws "cannot read <file name>: <reader's error>".
DecodedPicture readPlainImage(const QString &path, int previewLongSide);
