#pragma once
// What the engine's printer keeps: the full-size picture of zoomed views and
// the loupe with its print cache, the half-size copy for renders while a
// control is dragged, the mask overlay's plane and the view state a render
// reads.

#include "engine/render/PrintCache.h"
#include "picture/FloatImage.h"
#include "platform/Matrix3.h"
#include "recipe/LocalMask.h"

#include <QFloat16>
#include <QRgb>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct PrinterCaches {
    // The full-size picture for zoomed views and the loupe, as half floats.
    int fullWidth = 0;
    int fullHeight = 0;
    int fullChannels = 0;
    std::vector<qfloat16> fullPixels;
    std::string fullName;

    // Set by the render task before each render. The white-balance bridge
    // moves the loaded decode's white to that of a decode still pending;
    // none when the picture already has the white balance it shows.
    bool dragging = false;
    QRgb overlayColor = 0xFFFF3030;
    std::optional<Matrix3> whiteBalanceBridge;
    // The half-size copy of the picture for renders while a control is dragged.
    struct HalfPicture {
        FloatImage image;
        const float *keyPixels = nullptr;
        std::size_t keyFloats = 0;
    } halfPicture;
    bool halfRenderActive = false;
    struct OverlayPlane {
        std::string id;
        LocalMask mask;
        std::vector<float> plane;
    };
    std::optional<OverlayPlane> overlayPlaneCache;
    // The engine's own print cache, for detail and loupe renders.
    PrintCache printCache;

    // Makes pixels (width x height x channels half floats) of the picture
    // file at picturePath the full-size picture; the print cache's boxes and
    // masks of the one before go.
    void installFullSize(std::vector<qfloat16> &&pixels, int width, int height, int channels,
                         const QString &picturePath);
    // Drops the full-size picture and what the print cache holds of it.
    void forgetFullSize();
    // Makes the half-size copy of source, unless it is of source already.
    void buildHalfPicture(const FloatImage &source);
};
