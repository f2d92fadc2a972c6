// The stock report: the sample chart the build makes, exported by the program
// itself through every film and paper pairing of the shipped pack with
// nothing else changed but the grain (off), measured patch by patch. Per
// pairing it prints middle grey's L*, the white and black patches' L*, the
// greys' largest C*, the colour patches' median and mean chroma ratio to the
// chart's and their largest hue turn; then the mean CIEDE2000 between every
// two colour films, each through its own paper; and it writes a contact sheet
// of all the exports, so that whoever changes a stock sees what the change
// did.
//
// Usage: bench_stock_report [--white-balance MODE] [contact-sheet.png]
// (run from the program's folder). MODE is a white balance as the edits file
// names it, "As shot" for instance; without it, the new-picture default.

#include "platform/Matrix3.h"
#include "platform/ScalarMaths.h"
#include "tests/film/CgatsChart.h"
#include "tests/film/CieColour.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = MatrixRows<double>; // row by row

// The chart's place in the sample picture (1800 x 1200, as the sample generator lays it out).
constexpr int kSampleWidth = 1800, kPatch = 200, kGap = 24, kLeft = 100, kTop = 70;
constexpr int kFirstGrey = 18, kWhite = 18, kNeutral5 = 21, kBlack = 23;

constexpr Vec3 kD50{0.96422, 1.0, 0.82521};
// sRGB to XYZ (D65), then Bradford D65 -> D50.
constexpr Mat3 kSrgbToXyz{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                          0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr Mat3 kD65ToD50{1.0478112,  0.0228866,  -0.0501270, 0.0295424, 0.9904844,
                         -0.0170491, -0.0092345, 0.0150436,  0.7521316};

Vec3 times(const Mat3 &m, const Vec3 &v)
{
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

Vec3 labOf(const Vec3 &xyz)
{
    auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    const double fx = f(xyz[0] / kD50[0]), fy = f(xyz[1] / kD50[1]), fz = f(xyz[2] / kD50[2]);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double chromaOf(const Vec3 &lab)
{
    return std::hypot(lab[1], lab[2]);
}

double hueOf(const Vec3 &lab)
{
    return std::atan2(lab[2], lab[1]) * 180.0 / std::numbers::pi;
}

double srgbToLinear(double v)
{
    return maths::srgbDecode(v);
}

std::vector<Vec3> readChart()
{
    std::vector<Vec3> labs;
    for (const cgats::Row &row : cgats::readRows(QString::fromLatin1(cgats::kColorCheckerFile)))
        labs.push_back(row.values);
    return labs;
}

// Lab (D50) of the middle half of each patch of an export, averaged in linear light.
std::vector<Vec3> measure(const QImage &image)
{
    const double s = double(image.width()) / kSampleWidth;
    std::vector<Vec3> labs;
    for (int i = 0; i < 24; ++i) {
        const int row = i / 6, column = i % 6;
        const double x0 = (kLeft + column * (kPatch + kGap) + kPatch / 4) * s;
        const double y0 = (kTop + row * (kPatch + kGap) + kPatch / 4) * s;
        const int side = int(kPatch / 2 * s);
        Vec3 sum{};
        for (int y = int(y0); y < int(y0) + side; ++y)
            for (int x = int(x0); x < int(x0) + side; ++x) {
                const QRgb p = image.pixel(x, y);
                sum[0] += srgbToLinear(qRed(p) / 255.0);
                sum[1] += srgbToLinear(qGreen(p) / 255.0);
                sum[2] += srgbToLinear(qBlue(p) / 255.0);
            }
        for (double &v : sum)
            v /= double(side) * side;
        labs.push_back(labOf(times(kD65ToD50, times(kSrgbToXyz, sum))));
    }
    return labs;
}

struct Pairing {
    QString film, paper;
    bool byDefault = false; // the film's own paper
    bool monochrome = false;
};

struct Stocks {
    std::vector<Pairing> pairings;
};

// Negative films on every paper of their kind; films viewed as they are
// (slides, instant) once, on the paper their recipe names.
Stocks readPack(const QString &packs)
{
    QFile file(packs + QStringLiteral("/index.json"));
    Stocks stocks;
    if (!file.open(QIODevice::ReadOnly))
        return stocks;
    const QJsonObject index = QJsonDocument::fromJson(file.readAll()).object();
    const QString defaultPaper = QStringLiteral("kodak_portra_endura");
    for (const QJsonValue f : index.value("filming").toArray()) {
        const QJsonObject film = f.toObject();
        const QString own = film.value("targetPrint").toString().isEmpty()
                                ? defaultPaper
                                : film.value("targetPrint").toString();
        const bool bw = film.value("channelModel").toString() == QLatin1String("bw");
        if (film.value("type").toString() != QLatin1String("negative")) {
            stocks.pairings.push_back({film.value("stock").toString(), own, true, bw});
            continue;
        }
        for (const QJsonValue p : index.value("printing").toArray()) {
            const QJsonObject paper = p.toObject();
            if ((paper.value("channelModel").toString() == QLatin1String("bw")) != bw)
                continue;
            if (paper.value("use").toString() != film.value("use").toString() &&
                paper.value("stock").toString() != own)
                continue;
            const QString id = paper.value("stock").toString();
            stocks.pairings.push_back({film.value("stock").toString(), id, id == own, bw});
        }
    }
    return stocks;
}

bool writeEdits(const QString &picture, const Pairing &p, const QString &whiteBalance)
{
    const QJsonObject recipe{{"filmStock", p.film}, {"printStock", p.paper}, {"grainEnabled", false}};
    QJsonObject edits{{"recipe", recipe}};
    if (!whiteBalance.isEmpty())
        edits.insert(QStringLiteral("whiteBalance"), whiteBalance);
    QFile file(picture + QStringLiteral(".halvex"));
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(edits).toJson()) > 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The contact sheet's labels need fonts, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QDir bin(QCoreApplication::applicationDirPath());
    QStringList args = app.arguments().mid(1);
    QString whiteBalance;
    if (args.size() >= 2 && args.first() == QLatin1String("--white-balance")) {
        whiteBalance = args.at(1);
        args = args.mid(2);
    }
    const QString sheetPath = args.isEmpty() ? bin.filePath("stock-report.png") : args.first();
    const std::vector<Vec3> chart = readChart();
    const Stocks stocks = readPack(bin.filePath("packs"));
    const QString sample = bin.filePath("samples/colorchecker.dng");
    if (chart.size() != 24 || stocks.pairings.empty() || !QFile::exists(sample)) {
        std::fputs("needs argyll-ref's ColorChecker.cie, the built pack and the sample picture\n", stderr);
        return 2;
    }

    QTemporaryDir work;
    const QDir dir(work.path());
    QStringList pictures;
    for (std::size_t i = 0; i < stocks.pairings.size(); ++i) {
        const QString picture = dir.filePath(QStringLiteral("pairing%1.dng").arg(i, 2, 10, QLatin1Char('0')));
        if (!QFile::copy(sample, picture) || !writeEdits(picture, stocks.pairings[i], whiteBalance)) {
            std::fputs("cannot write the pictures to export\n", stderr);
            return 1;
        }
        pictures << picture;
    }
    // One batch run as a user starts it without a display, in folders of its own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *folder : {"config", "cache", "data"}) {
        dir.mkpath(QString::fromLatin1(folder));
        env.insert(QStringLiteral("XDG_%1_HOME").arg(QString::fromLatin1(folder).toUpper()),
                   dir.filePath(QString::fromLatin1(folder)));
    }
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess run;
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(bin.filePath("halvex"), QStringList{"--export-batch", dir.filePath("out")} + pictures);
    if (!run.waitForFinished(-1) || run.exitCode() != 0) {
        std::fputs("the batch export failed\n", stderr);
        return 1;
    }

    constexpr int kThumb = 300, kLabel = 34;
    const int columns = 6, rows = int(stocks.pairings.size() + columns - 1) / columns;
    QImage sheet(columns * kThumb, rows * (kThumb * 2 / 3 + kLabel), QImage::Format_RGB32);
    sheet.fill(QColor(40, 40, 40));
    QPainter painter(&sheet);
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);

    std::printf("%-28s %-32s %7s %7s %7s %9s %7s %7s %8s %7s\n", "film", "paper", "grey L*", "white", "black",
                "grey C*", "chroma", "mean", "hue turn", "grey b*");
    // The films through their own papers, kept for the pairwise differences.
    std::vector<std::pair<QString, std::vector<Vec3>>> own;
    for (std::size_t i = 0; i < stocks.pairings.size(); ++i) {
        const Pairing &p = stocks.pairings[i];
        const QImage image(dir.filePath(QStringLiteral("out/pairing%1.jpg").arg(i, 2, 10, QLatin1Char('0'))));
        if (image.isNull()) {
            std::printf("%-28s %-32s not exported\n", qPrintable(p.film), qPrintable(p.paper));
            continue;
        }
        const std::vector<Vec3> got = measure(image);
        double greyC = 0, turn = 0;
        int greyAt = kFirstGrey, turnAt = 0;
        std::vector<double> ratios;
        for (int k = 0; k < 24; ++k) {
            if (k >= kFirstGrey || p.monochrome) {
                if (chromaOf(got[std::size_t(k)]) > greyC)
                    greyC = chromaOf(got[std::size_t(k)]), greyAt = k;
                continue;
            }
            ratios.push_back(chromaOf(got[std::size_t(k)]) / chromaOf(chart[std::size_t(k)]));
            double h = std::fabs(hueOf(got[std::size_t(k)]) - hueOf(chart[std::size_t(k)]));
            if (std::min(h, 360.0 - h) > turn)
                turn = std::min(h, 360.0 - h), turnAt = k;
        }
        std::sort(ratios.begin(), ratios.end());
        const double median =
            ratios.empty() ? 0 : (ratios[(ratios.size() - 1) / 2] + ratios[ratios.size() / 2]) / 2;
        double mean = 0;
        for (double r : ratios)
            mean += r / double(ratios.size());
        // Warm greys lean yellow: the mean b* of the six.
        double warmth = 0;
        for (int k = kFirstGrey; k < 24; ++k)
            warmth += got[std::size_t(k)][2] / 6;
        // Patches are named as the chart names them: A01 dark skin to D06 black.
        std::printf("%-28s %-32s %7.1f %7.1f %7.1f %5.2f %c%02d %7.2f %7.2f %5.1f %c%02d %7.2f%s\n",
                    qPrintable(p.film), qPrintable(p.paper), got[kNeutral5][0], got[kWhite][0],
                    got[kBlack][0], greyC, 'A' + greyAt / 6, greyAt % 6 + 1, median, mean, turn,
                    'A' + turnAt / 6, turnAt % 6 + 1, warmth, p.byDefault ? "  (its own paper)" : "");
        if (p.byDefault && !p.monochrome)
            own.emplace_back(p.film, got);

        const int x = int(i) % columns * kThumb, y = int(i) / columns * (kThumb * 2 / 3 + kLabel);
        painter.drawImage(QRect(x, y, kThumb, kThumb * 2 / 3), image);
        painter.setPen(p.byDefault ? QColor(255, 255, 255) : QColor(170, 170, 170));
        painter.drawText(QRect(x + 4, y + kThumb * 2 / 3, kThumb - 8, kLabel),
                         Qt::AlignLeft | Qt::AlignVCenter, p.film + QStringLiteral("\n") + p.paper);
    }
    painter.end();

    std::printf("\nmean CIEDE2000 over the chart, each film through its own paper\n");
    for (std::size_t a = 0; a < own.size(); ++a)
        for (std::size_t b = a + 1; b < own.size(); ++b) {
            double sum = 0;
            for (int k = 0; k < 24; ++k) {
                const Vec3 &x = own[a].second[std::size_t(k)], &y = own[b].second[std::size_t(k)];
                sum += cie::deltaE2000({x[0], x[1], x[2]}, {y[0], y[1], y[2]});
            }
            std::printf("%-28s %-28s %6.2f\n", qPrintable(own[a].first), qPrintable(own[b].first), sum / 24);
        }

    if (!sheet.save(sheetPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sheetPath));
        return 1;
    }
    std::printf("contact sheet: %s\n", qPrintable(sheetPath));
    return 0;
}
