#pragma once
// The facts of a decoded picture as the quick-preview file stores them: a Qt
// data stream (Qt_6_0, floats as 8-byte doubles) in the record's own order.
// The pixels, the sample arrays and the camera-table link are not in it.

#include "raw/DecodedPicture.h"

#include <QByteArray>

QByteArray writeQuickPreviewMeta(const DecodedPicture &picture);

// Reads the block into `picture`. Throws std::runtime_error("damaged") for an
// array count beyond its limit or beyond the bytes that remain; returns false
// when the block ends early.
bool readQuickPreviewMeta(const QByteArray &block, DecodedPicture &picture);
