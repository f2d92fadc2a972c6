#pragma once
// The spot tool's brush: the radius, feather and kind a new spot takes and
// when the spots' outlines show, kept in the settings between runs.

#include "recipe/LocalEdits.h"
#include "recipe/PointD.h"

#include <string>

class SpotBrush {
public:
    // Reads the stored brush; values out of range are brought in.
    void read();
    // Each setter keeps its value in the settings.
    void setRadius(double radius);
    void setFeather(double feather);
    void setMode(const std::string &mode);
    // "always", "auto" or "never"; false (and nothing changed) for any other
    // value or the current one.
    bool setOutlines(const std::string &when);
    // What the outline switch turns to: "never", or back to the choice
    // before it.
    const std::string &toggledOutlines() const { return outlineChoice == "never" ? lastShown : never; }

    // A spot at point, healing from the same place until it is moved.
    Spot spotAt(PointD point) const;

    double radius() const { return size; }
    double feather() const { return edge; }
    const std::string &mode() const { return kind; }
    const std::string &outlines() const { return outlineChoice; }
    const std::string &lastOutlines() const { return lastShown; }

private:
    inline static const std::string never = "never";
    double size = 0.012;
    double edge = 0.4;
    std::string kind = "heal";
    std::string outlineChoice = "always";
    // The last choice that shows outlines.
    std::string lastShown = "always";
};
