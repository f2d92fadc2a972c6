#pragma once
// What one interactive render gives the editor.

#include "engine/model/PrintHistograms.h"
#include "recipe/GeometryMap.h"
#include "recipe/Recipe.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct RenderResult {
    QImage image;  // RGB32, or ARGB32 premultiplied with transparent corners; sRGB
    Recipe recipe; // resolved
    std::optional<double> meteredExposure;
    std::optional<double> meteredBrightness;
    std::optional<double> meteredGrade;
    GeometryMap geometry{FrameGeometry{}, 1, 1, false};
    PrintHistograms histograms;
    double milliseconds = 0;
    QString timing;
    QString notice;
    bool again = false;
    double asShotTemperature = 0;
    double asShotTint = 0;
};
