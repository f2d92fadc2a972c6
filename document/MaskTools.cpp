/*
 * Keeps the mask overlay, mask lines and brush values in memory and mirrors them in the
 * application settings. read() loads them, and each setter writes its value back under the key
 * read() uses, so the keys must match. The overlay and line setters return false and write nothing
 * when the value is unchanged; the brush setters clamp and write on each call.
 */
#include "document/MaskTools.h"

#include "platform/AppSettings.h"

#include <QString>

#include <algorithm>

namespace {

// A stored text that is no number gives the fallback, while a number out of range is clamped: a
// brushSize of 0.9 becomes 0.4.
double clampedSetting(const char *key, double fallback, double low, double high)
{
    bool ok = false;
    const double v = appSettings()->value(QLatin1String(key), fallback).toDouble(&ok);
    return std::clamp(ok ? v : fallback, low, high);
}

} // namespace

void MaskTools::read()
{
    AppSettings *s = appSettings();
    hideLines = s->value(QStringLiteral("hideMaskLines"), false).toBool();
    overlayOn = s->value(QStringLiteral("maskOverlay"), false).toBool();
    const QString colourName = s->value(QStringLiteral("maskOverlayColor")).toString();
    // A missing or unreadable name leaves the present colour in place.
    if (QColor::isValidColorName(colourName))
        colour = QColor::fromString(colourName);
    // These limits are repeated in the brush setters; change both together, or a saved value would
    // come back altered.
    size = clampedSetting("brushSize", 0.05, 0.003, 0.4);
    flow = clampedSetting("brushFlow", 1, 0.01, 1);
    density = clampedSetting("brushDensity", 1, 0.01, 1);
}

bool MaskTools::setOverlay(bool on)
{
    if (on == overlayOn)
        return false;
    overlayOn = on;
    appSettings()->setValue(QStringLiteral("maskOverlay"), on);
    return true;
}

bool MaskTools::setOverlayColour(const QColor &c)
{
    if (!c.isValid() || c == colour)
        return false;
    colour = c;
    appSettings()->setValue(QStringLiteral("maskOverlayColor"), c.name());
    return true;
}

bool MaskTools::setLinesHidden(bool on)
{
    if (on == hideLines)
        return false;
    hideLines = on;
    appSettings()->setValue(QStringLiteral("hideMaskLines"), on);
    return true;
}

void MaskTools::setBrushSize(double s)
{
    size = std::clamp(s, 0.003, 0.4);
    appSettings()->setValue(QStringLiteral("brushSize"), size);
}

void MaskTools::setBrushFlow(double f)
{
    flow = std::clamp(f, 0.01, 1.0);
    appSettings()->setValue(QStringLiteral("brushFlow"), flow);
}

void MaskTools::setBrushDensity(double d)
{
    density = std::clamp(d, 0.01, 1.0);
    appSettings()->setValue(QStringLiteral("brushDensity"), density);
}
