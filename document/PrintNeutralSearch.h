#pragma once
// The print-neutral picker's search over the enlarger's yellow and magenta
// filters: two probes give the slopes of a* and b* against the filters, then
// Newton steps with Broyden updates until the picked spot measures neutral.
// The Document measures the print after each render and sets the filters
// each step asks for.

#include "recipe/PointD.h"
#include "recipe/Recipe.h"

#include <QImage>
#include <QString>

#include <optional>
#include <utility>

class PrintNeutralSearch {
public:
    // What the search asks for after a measurement.
    enum class Next { TryFilters, Finish, AlreadyNeutral, FiltersDoNotMove };

    PrintNeutralSearch(const QString &path, PointD point, const Recipe &start);

    // CIE a*, b* of the print around the point (fractions of the shown
    // print); none where it is too dark or too bright to measure.
    static std::optional<std::pair<double, double>> measure(const QImage &print, PointD point);

    // Takes the measurement at the current filters; on TryFilters the
    // current filters are the ones to try.
    Next advance(double a, double b);
    // The filters set now, clamped to what the enlarger has.
    void setCurrent(double y, double m);

    const QString &path() const { return picture; }
    PointD point() const { return spot; }
    int phase() const { return step; }
    double startY() const { return y0; }
    double startM() const { return m0; }
    double currentY() const { return nowY; }
    double currentM() const { return nowM; }
    double bestY() const { return foundY; }
    double bestM() const { return foundM; }
    double bestDistance() const { return foundDistance; }

private:
    Next newtonStep(double a, double b);

    QString picture;
    PointD spot;
    int step = 0;
    int count = 0;
    double y0 = 0, m0 = 0;
    double a0 = 0, b0 = 0;
    double nowY = 0, nowM = 0;
    double previousY = 0, previousM = 0;
    double previousA = 0, previousB = 0;
    double foundY = 0, foundM = 0;
    double foundDistance = 1e9;
    // How a* and b* move with the yellow and magenta filters.
    double daY = 0, dbY = 0, daM = 0, dbM = 0;
};
