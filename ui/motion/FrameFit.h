#pragma once
// Where the motion viewer draws a clip's frame and at what size the frame is
// rendered, and which clip pixel lies under a point of the drawn frame.
// Widget-free so a benchmark or test can use them without a window.

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

struct FrameLayout {
    // Device pixels at which frames are rendered, in the clip's own
    // (unrotated) orientation; never above the clip's size.
    QSize renderSize;
    // Where the frame is drawn, in logical pixels, after rotation.
    QRectF rect;
};

// The clip (width × height, turned by quarterTurns clockwise) fitted into a
// view of logical size `view` at device pixel ratio dpr, 20 logical pixels
// free on each side. None for a clip without a positive size.
std::optional<FrameLayout> fitFrame(int width, int height, int quarterTurns, QSizeF view, double dpr);

// The clip pixel (real coordinates) under `at`, or none when `at` lies outside
// rect (edges count as inside).
std::optional<QPointF> clipPointAt(const FrameLayout &layout, QPointF at, int width, int height,
                                   int quarterTurns);
