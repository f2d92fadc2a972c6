/*
 * Maps between a clip's own pixels and the view it is drawn in. fitFrame works in device pixels
 * and converts its result to logical ones; clipPointAt takes that rectangle and undoes the scaling
 * and the turn. Both need the same clip size and quarterTurns.
 */
#include "ui/motion/FrameFit.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

std::optional<FrameLayout> fitFrame(int width, int height, int quarterTurns, QSizeF view, double dpr)
{
    if (width <= 0 || height <= 0)
        return std::nullopt;
    const bool sideways = quarterTurns % 2 != 0;
    const double shownW = sideways ? height : width;
    const double shownH = sideways ? width : height;
    const double W = view.width() * dpr;
    const double H = view.height() * dpr;
    // At dpr 1, 1920 × 1080 in 1000 × 640 gives min(960/1920, 600/1080) = 0.5. The floor keeps the
    // scale positive in views smaller than the margins.
    const double s = std::max(0.001, std::min((W - 40 * dpr) / shownW, (H - 40 * dpr) / shownH));
    // Small clips are enlarged when drawn, not when rendered.
    const double renderScale = std::min(1.0, s);
    FrameLayout layout;
    layout.renderSize = QSize(std::max(1, int(std::lround(width * renderScale))),
                              std::max(1, int(std::lround(height * renderScale))));
    const double drawnW = shownW * s;
    const double drawnH = shownH * s;
    const double left = std::round((W - drawnW) / 2);
    const double top = std::round((H - drawnH) / 2);
    layout.rect = QRectF(left / dpr, top / dpr, drawnW / dpr, drawnH / dpr);
    return layout;
}

std::optional<QPointF> clipPointAt(const FrameLayout &layout, QPointF at, int width, int height,
                                   int quarterTurns)
{
    const QRectF &r = layout.rect;
    if (r.width() <= 0 || r.height() <= 0 || at.x() < r.left() || at.x() > r.right() || at.y() < r.top() ||
        at.y() > r.bottom())
        return std::nullopt;
    double u = (at.x() - r.left()) / r.width();
    double v = (at.y() - r.top()) / r.height();
    // Brings negative turns into 0 to 3: -1 becomes 3.
    switch (((quarterTurns % 4) + 4) % 4) {
    case 1:
        // A clockwise turn puts the clip's origin at the top right: (1, 0) gives (0, 0).
        std::tie(u, v) = std::pair(v, 1 - u);
        break;
    case 2:
        std::tie(u, v) = std::pair(1 - u, 1 - v);
        break;
    case 3:
        std::tie(u, v) = std::pair(1 - v, u);
        break;
    default:
        break;
    }
    return QPointF(u * width, v * height);
}
