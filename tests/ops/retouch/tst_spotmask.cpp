// A spot's soft mask drawn segment by segment over each one's outline must
// give the bits of the plain form: every segment over its whole box, each
// pixel keeping the largest weight.
#include "ops/retouch/SpotMask.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

std::vector<float> plainSpotMask(const std::vector<PointD> &points, double S, double b,
                                 const retouch::SpotBox &g)
{
    std::vector<float> mask(std::size_t(g.width) * std::size_t(g.height), 0.0f);
    const std::size_t segments = points.size() > 1 ? points.size() - 1 : 1;
    for (std::size_t k = 0; k < segments; ++k) {
        const PointD A = points[k], B = points.size() > 1 ? points[k + 1] : points[k];
        const double ex = B.x - A.x, ey = B.y - A.y, len2 = ex * ex + ey * ey;
        for (int y = g.y0; y < g.y0 + g.height; ++y)
            for (int x = g.x0; x < g.x0 + g.width; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                double d;
                if (len2 > 0) {
                    const double u = std::clamp(((px - A.x) * ex + (py - A.y) * ey) / len2, 0.0, 1.0);
                    const double qx = px - (A.x + u * ex), qy = py - (A.y + u * ey);
                    d = std::sqrt(qx * qx + qy * qy);
                } else {
                    d = std::sqrt((px - A.x) * (px - A.x) + (py - A.y) * (py - A.y));
                }
                const double t = std::clamp((S - d) / b, 0.0, 1.0);
                float &m = mask[std::size_t(y - g.y0) * std::size_t(g.width) + std::size_t(x - g.x0)];
                m = std::max(m, float(t * t * (3 - 2 * t)));
            }
    }
    return mask;
}

} // namespace

class TestSpotMask : public QObject {
    Q_OBJECT

private slots:
    // Single points and paths (random, along a row or a column, repeated
    // points, dense steps), radii from a pixel to wider than the box, boxes
    // at and away from the origin and paths reaching past them.
    void matchesThePlainForm()
    {
        std::mt19937 random(3);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int round = 0; round < 80; ++round) {
            const retouch::SpotBox box{round % 3 == 0 ? 0 : int(unit(random) * 40) - 20,
                                       round % 4 == 0 ? 0 : int(unit(random) * 40) - 20, 20 + round % 23,
                                       15 + round % 17};
            const double radii[] = {1, 1.7, 3.2, 6, 11.5, 40};
            const double r = radii[round % 6];
            const double S = r * (1 + (round % 5) * 0.25);
            const double b = std::max(0.5, S - r);
            std::vector<PointD> points;
            const int count = round % 7 == 0 ? 1 : 2 + int(unit(random) * 20);
            PointD p{box.x0 + unit(random) * box.width, box.y0 + unit(random) * box.height};
            for (int i = 0; i < count; ++i) {
                switch ((round + i) % 5) {
                case 0:
                    p = {box.x0 - 10 + unit(random) * (box.width + 20),
                         box.y0 - 10 + unit(random) * (box.height + 20)};
                    break;
                case 1:
                    p.x += 4 * unit(random);
                    break;
                case 2:
                    p.y += 4 * unit(random);
                    break;
                case 3:
                    break;
                default:
                    p = {p.x + unit(random) - 0.5, p.y + 0.02};
                }
                points.push_back(p);
            }
            QVERIFY2(retouch::spotMask(points, S, b, box) == plainSpotMask(points, S, b, box),
                     qPrintable(QString("round %1").arg(round)));
        }
    }
};

QTEST_GUILESS_MAIN(TestSpotMask)
#include "tst_spotmask.moc"
