/*
 * Holds the loupe's state: keeps its centre inside the print, reports real size changes and allows
 * one render in flight at a time.
 */
#include "document/LoupeView.h"

#include <algorithm>
#include <cmath>

void LoupeView::setCentre(const PointD &p)
{
    auto clamped = [](double v, double old) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : old; };
    where = PointD{clamped(p.x, where.x), clamped(p.y, where.y)};
}

bool LoupeView::setViewSize(QSize s)
{
    if (s == size)
        return false;
    size = s;
    return true;
}

bool LoupeView::start()
{
    // Several calls during one flight collapse into a single repeat.
    if (flying) {
        again = true;
        return false;
    }
    flying = true;
    return true;
}
