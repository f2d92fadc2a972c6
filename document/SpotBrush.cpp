/*
 * Keeps the spot brush both in memory and in the application settings: read() loads the stored
 * values, the setters update a member and write it back, and spotAt() builds new spots from the
 * members alone. Until read() runs, the members hold their built-in defaults.
 */
#include "document/SpotBrush.h"

#include "platform/AppSettings.h"

#include <QString>

#include <algorithm>

namespace {

double clampedSetting(const char *key, double fallback, double low, double high)
{
    bool ok = false;
    const double v = appSettings()->value(QLatin1String(key), fallback).toDouble(&ok);
    // Stored text that is not a number gives the fallback, and the clamp comes last, so a stored
    // spotRadius of 0.5 becomes 0.15.
    return std::clamp(ok ? v : fallback, low, high);
}

std::string settingText(const char *key, const char *fallback)
{
    return appSettings()->value(QLatin1String(key), QString::fromLatin1(fallback)).toString().toStdString();
}

} // namespace

void SpotBrush::read()
{
    size = clampedSetting("spotRadius", 0.012, 0.001, 0.15);
    edge = clampedSetting("spotFeather", 0.4, 0, 1);
    kind = settingText("spotMode", "heal");
    const std::string outlines = settingText("spotOutlines", "always");
    outlineChoice = (outlines == "never" || outlines == "auto") ? outlines : "always";
    // The choice made before "never" is not stored, so after a restart the switch goes from
    // "never" to "always", even if it was "auto" before.
    lastShown = outlineChoice == "never" ? "always" : outlineChoice;
}

void SpotBrush::setRadius(double radius)
{
    size = std::clamp(radius, 0.001, 0.15);
    appSettings()->setValue(QStringLiteral("spotRadius"), size);
}

void SpotBrush::setFeather(double feather)
{
    edge = std::clamp(feather, 0.0, 1.0);
    appSettings()->setValue(QStringLiteral("spotFeather"), edge);
}

void SpotBrush::setMode(const std::string &mode)
{
    kind = mode;
    appSettings()->setValue(QStringLiteral("spotMode"), QString::fromStdString(mode));
}

bool SpotBrush::setOutlines(const std::string &when)
{
    if ((when != "always" && when != "auto" && when != "never") || when == outlineChoice)
        return false;
    outlineChoice = when;
    if (when != "never")
        lastShown = when;
    appSettings()->setValue(QStringLiteral("spotOutlines"), QString::fromStdString(when));
    return true;
}

Spot SpotBrush::spotAt(PointD point) const
{
    Spot s;
    s.x = s.sx = point.x;
    s.y = s.sy = point.y;
    s.radius = size;
    s.mode = kind;
    s.feather = edge;
    s.path.clear();
    s.on = true;
    return s;
}
