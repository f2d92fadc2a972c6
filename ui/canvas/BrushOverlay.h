#pragma once
// The red tint over the picture where a brush mask acts, while a stroke is
// painted. Widget-free.

#include "recipe/GeometryMap.h"
#include "recipe/LocalMask.h"

#include <QImage>
#include <QString>

#include <optional>

namespace brushoverlay {

inline constexpr int coverageLongSide = 512;
inline constexpr int maxWidth = 480;

// The text key of the mask state an overlay is made for.
QString key(const LocalMask &mask, qint64 imageKey, int viewWidth, int viewHeight);
// The overlay for a w x h display image of a source of sw x sh pixels, at most
// 480 px wide: (255, 70, 70) at up to alpha 120, premultiplied.
QImage build(const LocalMask &mask, int w, int h, double sw, double sh,
             const std::optional<GeometryMap> &map);

} // namespace brushoverlay
