#pragma once
// The two small renditions every linear DNG carries: a JPEG preview of at most
// 1280 pixels on the long side and an 8-bit RGB thumbnail within 256 x 256,
// developed with the DNG's own colour matrix, as-shot white and baseline
// exposure (`gain`), a camera sample of 1 in its largest channel being white.

#include "platform/Matrix3.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <array>
#include <vector>

struct DngPreview {
    QImage image; // RGB888, the preview's size
    QByteArray jpeg;
    int samplingH = 2; // of the JPEG's first (luma) component
    int samplingV = 2;
    int thumbWidth = 0;
    int thumbHeight = 0;
    QByteArray thumbnail; // thumbWidth * 3 bytes per row, no padding
};

// Throws "cannot write %1: %2" when the JPEG cannot be encoded or the colour
// matrix gives no finite preview transform.
DngPreview dngPreview(const std::vector<float> &rgb, int width, int height,
                      const MatrixRows<float> &colorMatrix, const std::array<float, 3> &asShotNeutral,
                      const QString &path, float gain = 1.0f);

// The renditions of a picture already developed, its long side brought to
// 1280 pixels either way: a reader matching its development to a preview
// takes one shorter than about 1200 pixels for a thumbnail only.
DngPreview dngPreviewOf(const QImage &shown, const QString &path);

// The preview tone: a sample (linear, 0.18 mid-grey) to its sRGB byte.
unsigned char previewByte(float sample);

// Sampling factors of the first component of a JPEG's start-of-frame; 2, 2
// when none is found.
void jpegSampling(const QByteArray &jpeg, int &h, int &v);
