#pragma once
// The values of the runner's command-line options, read as the steps use
// them. Numbers that do not read, and missing parts, are 0.

#include "engine/model/ExportOptions.h"
#include "recipe/PointD.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace automation {

// "x,y": each part a decimal number, 0 when missing or not a number.
PointD pointFrom(const QString &text);

// --save-preset "NAME|part,part|GROUP".
struct SavePreset {
    QString name;
    QStringList parts; // empty parts dropped
    QString group;
};
SavePreset savePresetFrom(const QString &value);

// --pick-white "X,Y;auto;...": one pick per non-empty entry.
struct WhitePick {
    bool automatic = false;
    PointD point;
};
std::vector<WhitePick> whitePicksFrom(const QString &value);

// --brush-spot "MODE:RADIUS:x,y;x,y;...": nothing unless exactly three parts;
// points of other than two parts are left out.
struct SpotStroke {
    QString mode;
    double radius = 0;
    std::vector<PointD> points;
};
std::optional<SpotStroke> spotStrokeFrom(const QString &value);

// --loupe "x,y,w,h": the centre as fractions of the picture, the size in
// pixels; nothing unless exactly four parts.
struct LoupeValue {
    PointD center;
    QSize size;
};
std::optional<LoupeValue> loupeFrom(const QString &value);

// The export format by the target's suffix, compared in lower case: 1 JPEG
// for "jpg" and "jpeg", 2 PNG for "png", else 0 (16-bit TIFF).
int exportFormatFor(const QString &path);

// The export's options for the target and the --export-options value
// ("key=value,..."; later keys win, unknown keys are ignored).
ExportOptions exportOptionsFrom(const QString &path, const QString &value);

// --randomize: "everything" 2, "paper" 1, anything else 0 (film only).
int randomizeScopeFrom(const QString &value);

// How many times the canvas zooms in by 1.5 from fitted for --zoom: while
// the factor (+1e-9) reaches the next step. Not a number reads as 0.
int zoomInSteps(const QString &value);

} // namespace automation
