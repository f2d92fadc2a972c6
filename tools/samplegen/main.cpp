// Writes the sample picture that ships beside the program: a linear DNG of a
// 24-patch colour checker lit by daylight, a grey ramp and a bright lamp whose
// core clips on the sensor, as a camera would record them.
//
// The patch colours are read from the measured Lab values (D50) of Debian's
// argyll-ref ColorChecker.cie at build time. The scene goes to camera RGB
// through the XYZ (D65) to camera matrix of the Canon EOS 550D as that camera's
// DNGs carry it (ColorMatrix1, D65), so the file decodes like a real camera's.
//
// Usage: halvex_samplegen COLORCHECKER.cie OUTPUT.dng

#include "io/ExifInfo.h"
#include "io/LinearDng.h"
#include "platform/Matrix3.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = MatrixRows<double>; // row by row

// XYZ (D65) to camera RGB of the Canon EOS 550D.
constexpr Mat3 kCameraMatrix{0.6461, -0.1164, -0.0857, -0.3825, 1.1597, 0.2534, -0.0416, 0.1540, 0.6039};
constexpr Vec3 kD50{0.96422, 1.0, 0.82521};
constexpr Vec3 kD65{0.95047, 1.0, 1.08883};

constexpr int kWidth = 1800;
constexpr int kHeight = 1200;
// Camera value of a perfect white reflector: the patches keep headroom, the
// lamp goes past 1, where the sensor clips.
constexpr double kWhiteExposure = 0.8;

Vec3 times(const Mat3 &m, const Vec3 &v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Mat3 times(const Mat3 &a, const Mat3 &b)
{
    Mat3 m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[r * 3 + c] += a[r * 3 + k] * b[k * 3 + c];
    return m;
}

Mat3 inverse(const Mat3 &m)
{
    const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                       m[2] * (m[3] * m[7] - m[4] * m[6]);
    if (std::abs(det) < 1e-12)
        throw std::runtime_error("a colour matrix is singular");
    return {(m[4] * m[8] - m[5] * m[7]) / det, (m[2] * m[7] - m[1] * m[8]) / det,
            (m[1] * m[5] - m[2] * m[4]) / det, (m[5] * m[6] - m[3] * m[8]) / det,
            (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            (m[3] * m[7] - m[4] * m[6]) / det, (m[1] * m[6] - m[0] * m[7]) / det,
            (m[0] * m[4] - m[1] * m[3]) / det};
}

// Bradford adaptation from one white to another.
Mat3 bradford(const Vec3 &from, const Vec3 &to)
{
    constexpr Mat3 cone{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
    const Vec3 a = times(cone, from), b = times(cone, to);
    const Mat3 scale{b[0] / a[0], 0, 0, 0, b[1] / a[1], 0, 0, 0, b[2] / a[2]};
    return times(inverse(cone), times(scale, cone));
}

Vec3 labToXyz(const Vec3 &lab, const Vec3 &white)
{
    const double fy = (lab[0] + 16.0) / 116.0;
    const double fx = fy + lab[1] / 500.0;
    const double fz = fy - lab[2] / 200.0;
    auto finv = [](double f) {
        return f > 6.0 / 29.0 ? f * f * f : 3.0 * (6.0 / 29.0) * (6.0 / 29.0) * (f - 4.0 / 29.0);
    };
    return {white[0] * finv(fx), white[1] * finv(fy), white[2] * finv(fz)};
}

struct Patch {
    int row = 0;    // A..D
    int column = 0; // 1..6
    Vec3 lab{};
};

// The 24 patches of a CGATS file with the fields SAMPLE_ID LAB_L LAB_A LAB_B.
std::vector<Patch> readPatches(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    QTextStream in(&file);
    const QStringList lines = in.readAll().split(QLatin1Char('\n'));
    const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList fields;
    std::vector<Patch> patches;
    bool inFormat = false, inData = false;
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line == QLatin1String("BEGIN_DATA_FORMAT")) {
            inFormat = true;
        } else if (line == QLatin1String("END_DATA_FORMAT")) {
            inFormat = false;
        } else if (line == QLatin1String("BEGIN_DATA")) {
            inData = true;
        } else if (line == QLatin1String("END_DATA")) {
            inData = false;
        } else if (inFormat) {
            fields += line.split(space, Qt::SkipEmptyParts);
        } else if (inData && !line.isEmpty()) {
            if (fields != QStringList{"SAMPLE_ID", "LAB_L", "LAB_A", "LAB_B"})
                throw std::runtime_error("the chart file does not hold SAMPLE_ID LAB_L LAB_A LAB_B");
            const QStringList v = line.split(space, Qt::SkipEmptyParts);
            bool ok[3] = {false, false, false};
            Patch p;
            if (v.size() == 4 && v[0].size() == 3) {
                p.row = v[0][0].unicode() - 'A';
                p.column = v[0].mid(1).toInt() - 1;
                for (int i = 0; i < 3; ++i)
                    p.lab[size_t(i)] = QLocale::c().toDouble(v[i + 1], &ok[i]);
            }
            if (!ok[0] || !ok[1] || !ok[2] || p.row < 0 || p.row > 3 || p.column < 0 || p.column > 5)
                throw std::runtime_error(
                    ("the chart file has a line this program cannot read: " + line).toStdString());
            patches.push_back(p);
        }
    }
    if (patches.size() != 24)
        throw std::runtime_error("the chart file does not hold 24 patches");
    return patches;
}

class Scene {
public:
    Scene() : pixels_(size_t(kWidth) * kHeight * 3)
    {
        const Vec3 white = times(kCameraMatrix, kD65);
        const double top = std::max({white[0], white[1], white[2]});
        neutral_ = {white[0] / top, white[1] / top, white[2] / top};
        toCamera_ = times(kCameraMatrix, bradford(kD50, kD65));
        // Y = 1 of a D65 white gives kWhiteExposure in its largest channel.
        scale_ = kWhiteExposure / top;
    }

    const std::array<double, 3> &neutral() const { return neutral_; }
    const std::vector<float> &pixels() const { return pixels_; }

    // Camera RGB of a reflectance measured as Lab under D50.
    Vec3 cameraOf(const Vec3 &lab) const
    {
        const Vec3 c = times(toCamera_, labToXyz(lab, kD50));
        return {c[0] * scale_, c[1] * scale_, c[2] * scale_};
    }
    // Camera RGB of a neutral of luminance y under the scene's daylight.
    Vec3 neutralOf(double y) const
    {
        const double k = y * kWhiteExposure;
        return {neutral_[0] * k, neutral_[1] * k, neutral_[2] * k};
    }

    void fill(int x0, int y0, int x1, int y1, const Vec3 &c)
    {
        for (int y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
                set(x, y, c);
    }
    void set(int x, int y, const Vec3 &c)
    {
        float *p = &pixels_[(size_t(y) * kWidth + size_t(x)) * 3];
        // The sensor clips each channel on its own at its white level.
        for (int i = 0; i < 3; ++i)
            p[i] = float(std::clamp(c[size_t(i)], 0.0, 1.0));
    }

private:
    std::vector<float> pixels_;
    Mat3 toCamera_{};
    Vec3 neutral_{};
    double scale_ = 1;
};

void paint(Scene &scene, const std::vector<Patch> &patches)
{
    // A dark grey board behind everything.
    scene.fill(0, 0, kWidth, kHeight, scene.neutralOf(0.06));

    // The chart: six columns and four rows of square patches on black.
    const int patch = 200, gap = 24, left = 100, top = 70;
    scene.fill(left - gap, top - gap, left + 6 * (patch + gap), top + 4 * (patch + gap),
               scene.neutralOf(0.03));
    for (const Patch &p : patches) {
        const int x = left + p.column * (patch + gap), y = top + p.row * (patch + gap);
        scene.fill(x, y, x + patch, y + patch, scene.cameraOf(p.lab));
    }

    // The grey ramp: even in lightness, from black to the white patch's level.
    const int rampLeft = 100, rampRight = kWidth - 100, rampY0 = 1030, rampY1 = 1110;
    for (int x = rampLeft; x < rampRight; ++x) {
        const double t = double(x - rampLeft) / double(rampRight - rampLeft - 1);
        const double lightness = 100.0 * t;
        const double y = lightness > 8.0 ? std::pow((lightness + 16.0) / 116.0, 3.0) : lightness / 903.3;
        scene.fill(x, rampY0, x + 1, rampY1, scene.neutralOf(y));
    }

    // The lamp: a warm disc to the right of the chart whose core is five
    // times the white reflector, so the red, then green, then blue clip.
    const double cx = 1640, cy = 500, radius = 80;
    const Vec3 warm = {1.35, 1.0, 0.55};
    for (int y = int(cy - 2 * radius); y < int(cy + 2 * radius); ++y)
        for (int x = int(cx - 2 * radius); x < int(cx + 2 * radius); ++x) {
            const double r = std::hypot(x - cx, y - cy) / radius;
            if (r >= 2.0 || x >= kWidth || y >= kHeight || x < 0 || y < 0)
                continue;
            const double glow = 5.0 * std::exp(-2.5 * r * r);
            const Vec3 n = scene.neutralOf(glow);
            const Vec3 bg = scene.neutralOf(0.06);
            scene.set(x, y, {bg[0] + n[0] * warm[0], bg[1] + n[1] * warm[1], bg[2] + n[2] * warm[2]});
        }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: halvex_samplegen COLORCHECKER.cie OUTPUT.dng\n", stderr);
        return 2;
    }
    const QString chart = QString::fromLocal8Bit(argv[1]);
    const QString output = QString::fromLocal8Bit(argv[2]);
    try {
        const std::vector<Patch> patches = readPatches(chart);
        Scene scene;
        paint(scene, patches);

        DngInfo dng;
        for (size_t i = 0; i < 9; ++i)
            dng.colorMatrix[i] = float(kCameraMatrix[i]);
        for (size_t i = 0; i < 3; ++i)
            dng.asShotNeutral[i] = float(scene.neutral()[i]);
        dng.cameraModel = QStringLiteral("Halvex Sample Scene");
        dng.sourceFileName = QFileInfo(output).fileName();

        ExifInfo exif;
        exif.make = QStringLiteral("Halvex");
        exif.model = QStringLiteral("Sample Scene");
        exif.description =
            QStringLiteral("ColorChecker 24, grey ramp and a clipped lamp; Canon EOS 550D colour");
        exif.exposureTime = 1.0 / 125.0;
        exif.fNumber = 8.0;
        exif.focalLength = 50.0;
        exif.iso = 100;
        exif.captureTime = 1767225600; // 2026-01-01 00:00 UTC

        QDir().mkpath(QFileInfo(output).absolutePath());
        writeLinearDng(scene.pixels(), kWidth, kHeight, dng, exif, output);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "halvex_samplegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
