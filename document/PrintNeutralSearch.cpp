#include "document/PrintNeutralSearch.h"

#include "platform/ScalarMaths.h"

#include <algorithm>
#include <cmath>

namespace {

double labF(double t)
{
    return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0;
}

} // namespace

PrintNeutralSearch::PrintNeutralSearch(const QString &path, PointD point, const Recipe &start)
    : picture(path), spot(point), y0(start.filterShiftY), m0(start.filterShiftM), nowY(start.filterShiftY),
      nowM(start.filterShiftM)
{
}

std::optional<std::pair<double, double>> PrintNeutralSearch::measure(const QImage &image, PointD point)
{
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0 || !std::isfinite(point.x) || !std::isfinite(point.y))
        return std::nullopt;
    const int cx = std::clamp(int(std::floor(std::clamp(point.x, -1.0, 2.0) * w)), 0, w - 1);
    const int cy = std::clamp(int(std::floor(std::clamp(point.y, -1.0, 2.0) * h)), 0, h - 1);
    int r = std::max(w, h) / 300;
    if (r < 3)
        r = 2;
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int y = std::max(0, cy - r); y <= std::min(h - 1, cy + r); ++y)
        for (int x = std::max(0, cx - r); x <= std::min(w - 1, cx + r); ++x, ++count) {
            const QRgb p = image.pixel(x, y);
            sum[0] += maths::srgbDecode(qRed(p) / 255.0);
            sum[1] += maths::srgbDecode(qGreen(p) / 255.0);
            sum[2] += maths::srgbDecode(qBlue(p) / 255.0);
        }
    const double R = sum[0] / count, G = sum[1] / count, B = sum[2] / count;
    const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    if (Y < 0.002 || Y > 0.995)
        return std::nullopt;
    const double X = (0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047;
    const double Z = (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883;
    return std::pair{500 * (labF(X) - labF(Y)), 200 * (labF(Y) - labF(Z))};
}

void PrintNeutralSearch::setCurrent(double y, double m)
{
    nowY = std::clamp(y, -40.0, 40.0);
    nowM = std::clamp(m, -40.0, 40.0);
}

PrintNeutralSearch::Next PrintNeutralSearch::advance(double a, double b)
{
    const double d = std::hypot(a, b);
    if (d < foundDistance) {
        foundDistance = d;
        foundY = nowY;
        foundM = nowM;
    }
    const int n = count++;
    if (d < 0.6 || n >= 12)
        return step == 0 ? Next::AlreadyNeutral : Next::Finish;
    switch (step) {
    case 0:
        a0 = a;
        b0 = b;
        step = 1;
        setCurrent(y0 > 30 ? y0 - 4 : y0 + 4, m0);
        return Next::TryFilters;
    case 1:
        daY = (a - a0) / (nowY - y0);
        dbY = (b - b0) / (nowY - y0);
        step = 2;
        setCurrent(y0, m0 > 30 ? m0 - 4 : m0 + 4);
        return Next::TryFilters;
    case 2:
        daM = (a - a0) / (nowM - m0);
        dbM = (b - b0) / (nowM - m0);
        nowY = previousY = y0;
        nowM = previousM = m0;
        previousA = a0;
        previousB = b0;
        step = 3;
        return newtonStep(a0, b0);
    default: {
        const double sY = nowY - previousY, sM = nowM - previousM;
        const double ss = sY * sY + sM * sM;
        if (ss > 1e-12) {
            // Broyden: J += (y - J s) s^T / (s^T s).
            const double ra = (a - previousA) - (daY * sY + daM * sM);
            const double rb = (b - previousB) - (dbY * sY + dbM * sM);
            daY += ra * sY / ss;
            daM += ra * sM / ss;
            dbY += rb * sY / ss;
            dbM += rb * sM / ss;
        }
        previousY = nowY;
        previousM = nowM;
        previousA = a;
        previousB = b;
        return newtonStep(a, b);
    }
    }
}

PrintNeutralSearch::Next PrintNeutralSearch::newtonStep(double a, double b)
{
    const double D = dbY * daM - daY * dbM;
    if (!(std::abs(D) >= 1e-9))
        return step == 3 ? Next::FiltersDoNotMove : Next::Finish;
    const double y = std::clamp(nowY - (daM * b - dbM * a) / D, -40.0, 40.0);
    const double m = std::clamp(nowM - (dbY * a - daY * b) / D, -40.0, 40.0);
    if (std::hypot(y - nowY, m - nowM) < 0.02)
        return Next::Finish;
    step = 4;
    setCurrent(y, m);
    return Next::TryFilters;
}
