// The --denoise-dng and --superscale-dng jobs: how their values are read, and
// the program run as a user runs it on a copy of a sample RAW, without the
// AI models and with small stand-in models in the folder the program names.
// The derived DNGs of every job, the HDR merge's too, are read back by libtiff
// and by our own decode and must develop as their source does.
#include "ProgramRun.h"
#include "RealSamples.h"
#include "app/DerivedDngJob.h"
#include "engine/RenderEngine.h"
#include "platform/AppData.h"
#include "raw/RawFixtures.h"

#include <QDir>
#include <QFile>
#include <QFloat16>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <tiffio.h>

#include <array>
#include <cmath>
#include <map>
#include <tuple>

namespace {

using Rgb = std::array<double, 3>;

// The fixture camera's response to a tungsten light (CIE A), green 1: the
// as-shot white of the drawn pictures, far from the D65 of the matrices.
Rgb tungstenNeutral()
{
    const auto &m = fixturecamera::kColorMatrix;
    const double X = 1.0985, Y = 1.0, Z = 0.35585;
    const Rgb c{m[0] * X + m[1] * Y + m[2] * Z, m[3] * X + m[4] * Y + m[5] * Z,
                m[6] * X + m[7] * Y + m[8] * Z};
    return {c[0] / c[1], 1.0, c[2] / c[1]};
}

// Left, a grey card under the tungsten light; right, an orange patch. One
// frame of a bracket: `gain` times the light, shot at `exposureTime`.
constexpr int kSceneWidth = 128, kSceneHeight = 96;
const QRect kGreyCard(12, 12, 40, 72);
const QRect kOrangePatch(76, 12, 40, 72);

DngFixture tungstenScene(double gain, double exposureTime)
{
    const Rgb n = tungstenNeutral();
    DngFixture f = fixtures::camera(DngFixture::bayer(kSceneWidth, kSceneHeight, "RGGB"), [=](int x, int) {
        return x < kSceneWidth / 2 ? Rgb{0.15 * gain * n[0], 0.15 * gain, 0.15 * gain * n[2]}
                                   : Rgb{0.2 * gain, 0.09 * gain, 0.03 * gain};
    });
    f.asShotNeutral = n;
    f.exposureTime = exposureTime;
    return f;
}

QRect scaledBy(const QRect &box, int factor)
{
    return {box.x() * factor, box.y() * factor, box.width() * factor, box.height() * factor};
}

// The mean working RGB of a box of our own decode with the white balance
// given ("as-shot", or "film" under D55 as Film Edit develops new pictures).
struct Decoded {
    Rgb grey, orange;
    double asShotKelvin = 0;
};

Decoded decodeOf(RenderEngine &engine, const QString &file, const std::string &whiteBalance, int factor)
{
    DecodeKey key;
    key.path = file;
    key.previewSize = 0;
    key.whiteBalance = whiteBalance;
    const DecodedPicture p = engine.decode(key);
    const auto mean = [&](const QRect &box) {
        Rgb sum{};
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                for (int c = 0; c < 3; ++c)
                    sum[size_t(c)] +=
                        p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * size_t(p.channels) + size_t(c)];
        const double count = double(box.width()) * box.height();
        return Rgb{sum[0] / count, sum[1] / count, sum[2] / count};
    };
    return {mean(scaledBy(kGreyCard, factor)), mean(scaledBy(kOrangePatch, factor)), p.asShotTemperature};
}

QString rgbText(const Rgb &v)
{
    return QStringLiteral("%1 %2 %3").arg(v[0], 0, 'g', 4).arg(v[1], 0, 'g', 4).arg(v[2], 0, 'g', 4);
}

bool closeTo(const Rgb &a, const Rgb &b, double tolerance)
{
    for (int c = 0; c < 3; ++c)
        if (std::fabs(a[size_t(c)] - b[size_t(c)]) > tolerance * std::max({b[0], b[1], b[2]}))
            return false;
    return true;
}

namespace derivedrgb {

// A picture as three floats a pixel, 1 the camera's white.
struct Plane {
    int width = 0, height = 0;
    std::vector<float> rgb;

    Rgb mean(const QRect &box) const
    {
        Rgb sum{};
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                for (int c = 0; c < 3; ++c)
                    sum[size_t(c)] += rgb[(size_t(y) * size_t(width) + size_t(x)) * 3 + size_t(c)];
        const double count = double(box.width()) * box.height();
        return {sum[0] / count, sum[1] / count, sum[2] / count};
    }
};

// LibRaw's linear decode in the camera's own RGB, without white balance,
// 1 at the file's white level (-c 0: LibRaw would otherwise take the data's
// maximum for the white where it lies above three quarters of it, as the
// 550D chart's does, 0.36 EV below its WhiteLevel).
Plane libRawCameraRgb(const QString &file)
{
    QProcess libraw;
    libraw.start("dcraw_emu", {"-4", "-c", "0", "-o", "0", "-r", "1", "1", "1", "1", "-Z", "-", file});
    if (!libraw.waitForFinished(60000) || libraw.exitCode() != 0)
        return {};
    const QByteArray ppm = libraw.readAllStandardOutput();
    static const QRegularExpression head("^P6\\s+(\\d+)\\s+(\\d+)\\s+65535\\s");
    const QRegularExpressionMatch m = head.match(QString::fromLatin1(ppm.left(64)));
    if (!m.hasMatch())
        return {};
    Plane p{m.captured(1).toInt(), m.captured(2).toInt(), {}};
    const auto *data = reinterpret_cast<const uchar *>(ppm.constData() + m.capturedLength());
    const size_t count = size_t(p.width) * size_t(p.height) * 3;
    if (size_t(ppm.size() - m.capturedLength()) < count * 2)
        return {};
    for (size_t i = 0; i < count; ++i)
        p.rgb.push_back(float((data[i * 2] << 8) | data[i * 2 + 1]) / 65535.0f);
    return p;
}

// The full-size image of a linear DNG of half floats, read by libtiff.
Plane libtiffSamples(const QString &file)
{
    Plane p;
    TIFF *tiff = TIFFOpen(QFile::encodeName(file).constData(), "r");
    if (!tiff)
        return p;
    uint16_t count = 0;
    uint64_t *offsets = nullptr;
    std::vector<uint64_t> subIfds;
    if (TIFFGetField(tiff, TIFFTAG_SUBIFD, &count, &offsets))
        subIfds.assign(offsets, offsets + count);
    for (uint64_t offset : subIfds) {
        uint32_t kind = 1, width = 0, height = 0;
        uint16_t bits = 0, format = 0, samples = 0;
        if (!TIFFSetSubDirectory(tiff, offset) || !TIFFGetField(tiff, TIFFTAG_SUBFILETYPE, &kind) ||
            kind != 0)
            continue;
        TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tiff, TIFFTAG_SAMPLEFORMAT, &format);
        TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
        if (bits != 16 || format != SAMPLEFORMAT_IEEEFP || samples != 3)
            break;
        std::vector<qfloat16> row(size_t(width) * 3);
        p.rgb.reserve(size_t(width) * height * 3);
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(tiff, row.data(), y, 0) < 0)
                break;
            for (qfloat16 v : row)
                p.rgb.push_back(float(v));
        }
        if (p.rgb.size() == size_t(width) * height * 3) {
            p.width = int(width);
            p.height = int(height);
        }
        break;
    }
    TIFFClose(tiff);
    return p;
}

// Tags as exiftool reads them, as numbers.
std::map<QString, QString> exifTags(const QString &file, const QStringList &tags)
{
    QStringList arguments{"-n", "-s", "-s", "-f"};
    for (const QString &tag : tags)
        arguments << "-" + tag;
    QProcess exiftool;
    exiftool.start("exiftool", arguments << file);
    exiftool.waitForFinished(60000);
    std::map<QString, QString> values;
    for (const QString &line : QString::fromUtf8(exiftool.readAllStandardOutput()).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            values[line.left(colon).trimmed()] = line.mid(colon + 1).trimmed();
    }
    return values;
}

double baselineOf(const QString &file)
{
    bool ok = false;
    const double value = exifTags(file, {"BaselineExposure"})["BaselineExposure"].toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

// Shares of a colour, red + green + blue = 1.
Rgb sharesOf(const Rgb &v)
{
    const double sum = v[0] + v[1] + v[2];
    return {v[0] / sum, v[1] / sum, v[2] / sum};
}

// The derived file's samples against LibRaw's decode of its source, block
// by block (the derived picture `factor` times as large): the worst level
// difference in EV (the derived file's BaselineExposure over the source's
// applied) and the worst difference of a colour share. Blocks near the
// source's clip (where a merge blends in the darker frame) or near black say
// nothing and are left out.
struct Against {
    double worstEv = 0, worstShare = 0, meanEv = 0;
    int blocks = 0;
};

Against compareBlocks(const Plane &source, const Plane &derived, int factor, double gain, int columns,
                      int rows)
{
    Against a;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            const int bw = source.width / columns, bh = source.height / rows;
            const QRect box(i * bw + bw / 4, j * bh + bh / 4, bw / 2, bh / 2);
            const Rgb s = source.mean(box);
            if (std::max({s[0], s[1], s[2]}) > 0.75 || s[0] + s[1] + s[2] < 0.03)
                continue;
            Rgb d = derived.mean(scaledBy(box, factor));
            for (double &v : d)
                v *= gain;
            const double ev = std::log2((d[0] + d[1] + d[2]) / (s[0] + s[1] + s[2]));
            const Rgb ds = sharesOf(d), ss = sharesOf(s);
            a.worstEv = std::max(a.worstEv, std::fabs(ev));
            a.meanEv += ev;
            for (int c = 0; c < 3; ++c)
                a.worstShare = std::max(a.worstShare, std::fabs(ds[size_t(c)] - ss[size_t(c)]));
            ++a.blocks;
        }
    if (a.blocks)
        a.meanEv /= a.blocks;
    return a;
}

// The mean linear sRGB of a picture the program wrote.
Rgb meanLinear(const QString &file)
{
    QImage image(file);
    image = image.convertToFormat(QImage::Format_RGB888);
    Rgb sum{};
    const auto linear = [](int code) {
        const double v = code / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    for (int y = 0; y < image.height(); ++y) {
        const uchar *line = image.constScanLine(y);
        for (int x = 0; x < image.width() * 3; ++x)
            sum[size_t(x % 3)] += linear(line[x]);
    }
    const double count = std::max(1.0, double(image.width()) * image.height());
    return {sum[0] / count, sum[1] / count, sum[2] / count};
}

double lumaOf(const Rgb &v)
{
    return 0.2126 * v[0] + 0.7152 * v[1] + 0.0722 * v[2];
}

// A chart of camera colours under a light whose camera response is
// `neutral`: greys and colours in 6 x 4 patches of 32 x 32 (the decode's
// colour noise reduction blurs colour a few pixels across their edges); one
// patch of `hot` brightness, for the HDR merge's highlights.
DngFixture chartScene(const Rgb &neutral, double gain, double exposureTime, double hot)
{
    static const Rgb colours[] = {{0.30, 0.12, 0.05}, {0.05, 0.20, 0.08}, {0.10, 0.13, 0.25},
                                  {0.25, 0.22, 0.04}, {0.20, 0.10, 0.18}, {0.04, 0.18, 0.22}};
    DngFixture f = fixtures::linear(
        192, 128,
        [=](int x, int y) {
            const int patch = (y / 32) * 6 + x / 32;
            Rgb v;
            if (patch == 9)
                v = {hot * neutral[0], hot, hot * neutral[2]};
            else if (patch % 2 == 0) {
                const double level = 0.04 + 0.03 * (patch / 2);
                v = {level * neutral[0], level, level * neutral[2]};
            } else
                v = colours[(patch / 2) % 6];
            return Rgb{std::min(1.0, v[0] * gain), std::min(1.0, v[1] * gain), std::min(1.0, v[2] * gain)};
        },
        false);
    f.asShotNeutral = neutral;
    f.exposureTime = exposureTime;
    return f;
}

} // namespace derivedrgb

} // namespace

class TestDerivedDngJob : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // The program's RAW Edit export of each real sample, by file name.
    std::map<QString, Rgb> sourceShown;

    QString path(const QString &name) const { return dir.filePath(name); }

    // The exit code and the error lines of a run in the test's folder; the
    // data folder from the environment unless it is empty.
    std::pair<int, QString> run(const QStringList &arguments, const QString &dataFolder = "data/halvex")
    {
        programrun::Options options;
        if (!dataFolder.isEmpty())
            options.env.insert("HALVEX_DATA_FOLDER", path(dataFolder));
        const programrun::Finished f = programrun::run(dir.path(), arguments, options);
        return {f.code, f.err};
    }

    // The models folder the program names when a model is missing.
    QString namedModelsFolder(const QString &dataFolder)
    {
        auto [code, errors] = run({"--fetch-model", "upscale"}, dataFolder);
        static const QRegularExpression named("The AI models folder is\n([^\n]+)\n");
        const QRegularExpressionMatch match = named.match(errors);
        if (code != 1 || !match.hasMatch() ||
            !errors.contains("upscale-realplksr/model_x2.onnx (29,627,920 bytes)"))
            qWarning("%s", qPrintable(errors));
        return match.captured(1);
    }

    // The tests' stand-in networks, placed where the program looks.
    static bool placeModels(const QString &folder)
    {
        const QString from = qEnvironmentVariable("HALVEX_AI_TEST_MODELS");
        for (const char *model : {"rawdenoise-nind/model_linear.onnx", "rawdenoise-nind/model_bayer.onnx",
                                  "upscale-realplksr/model_x2.onnx"}) {
            const QString target = folder + "/" + model;
            if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(from + "/" + model, target))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void noiseRequests()
    {
        using derivedjob::NoiseRequest;
        NoiseRequest r = derivedjob::noiseRequestOf("s:70");
        QCOMPARE(int(r.kind), int(NoiseRequest::Kind::Standard));
        QCOMPARE(r.level, 70);
        QVERIFY(!r.enhanced);

        r = derivedjob::noiseRequestOf("e:50");
        QCOMPARE(int(r.kind), int(NoiseRequest::Kind::Enhanced));
        QCOMPARE(r.level, 100);
        QVERIFY(r.enhanced);
        QCOMPARE(r.enhanced->strength, 0.5f);
        QCOMPARE(r.enhanced->detail, 0.6f);
        QCOMPARE(r.enhanced->sharpness, 0.4f);
        QCOMPARE(r.enhanced->color, 0.25f);
        QCOMPARE(r.enhanced->grain, 0.0f);
        QCOMPARE(r.enhanced->shadows, 0.0f);
        QVERIFY(!r.enhanced->twoPass);

        r = derivedjob::noiseRequestOf("e:,10,,5,1,2,1");
        QCOMPARE(r.enhanced->strength, 0.0f);
        QCOMPARE(r.enhanced->detail, 0.1f);
        QCOMPARE(r.enhanced->sharpness, 0.0f);
        QCOMPARE(r.enhanced->shadows, 0.02f);
        QVERIFY(r.enhanced->twoPass);

        QCOMPARE(int(derivedjob::noiseRequestOf("80").kind), int(NoiseRequest::Kind::Stored));
    }

    void superScaleKinds()
    {
        QCOMPARE(derivedjob::superScaleKindOf(false, "2"), 0);
        QCOMPARE(derivedjob::superScaleKindOf(true, "1"), 1);
        QCOMPARE(derivedjob::superScaleKindOf(true, "x"), 1);
        QCOMPARE(derivedjob::superScaleKindOf(true, "2"), 2);
        QCOMPARE(derivedjob::superScaleKindOf(true, "3"), 2);
    }

    // Without the models each job says why, ends with 1 and leaves no file;
    // a missing picture gives the Document's open error.
    void runsWithoutModels()
    {
        REQUIRE_REAL_SAMPLES();
        QVERIFY(QFile::copy(realsamples::path("lg-h815-lossy-linear.dng"), path("shot.dng")));

        // The line names the file, its size and the folder it goes in.
        const QString folder = path("data/halvex/models");
        auto [code, errors] = run({"--denoise-dng", "50", "shot.dng"});
        QCOMPARE(code, 1);
        QVERIFY2(errors.contains("AI noise removal could not run: the model rawdenoise-nind/model_") &&
                     errors.contains(" bytes, model \"denoise\") in the AI models folder " + folder),
                 qPrintable(errors));
        auto [scaleCode, scaleErrors] = run({"--superscale-dng", "1", "shot.dng"});
        QCOMPARE(scaleCode, 1);
        QVERIFY2(scaleErrors.contains(
                     "Super Scale could not run: the model upscale-realplksr/model_x2.onnx has not "
                     "been downloaded: put the file upscale-realplksr/model_x2.onnx (29,627,920 "
                     "bytes, model \"upscale\") in the AI models folder " +
                     folder),
                 qPrintable(scaleErrors));
        QCOMPARE(QDir(dir.path()).entryList({"shot-*"}, QDir::Files), QStringList());

        auto [missingCode, missingErrors] = run({"--denoise-dng", "50", "missing.dng"});
        QCOMPARE(missingCode, 1);
        QVERIFY2(missingErrors.contains("missing.dng"), qPrintable(missingErrors));
    }

    // Models put in the folder the program names are the ones its AI steps
    // run: both jobs write their DNG.
    void runsWithModelsWhereTheProgramLooks()
    {
        REQUIRE_REAL_SAMPLES();
        QFile::remove(path("shot.dng"));
        QVERIFY(QFile::copy(realsamples::path("lg-h815-lossy-linear.dng"), path("shot.dng")));
        const QString models = namedModelsFolder("data/placed");
        QCOMPARE(models, path("data/placed/models"));
        QVERIFY(placeModels(models));

        auto [code, errors] = run({"--denoise-dng", "50", "shot.dng"}, "data/placed");
        QVERIFY2(code == 0, qPrintable(errors));
        QVERIFY(QFileInfo(path("shot-NR.dng")).size() > 0);
        auto [scaleCode, scaleErrors] = run({"--superscale-dng", "1", "shot.dng"}, "data/placed");
        QVERIFY2(scaleCode == 0, qPrintable(scaleErrors));
        QVERIFY(QFileInfo(path("shot-2x.dng")).size() > 0);
    }

    // Each derived DNG of a picture shot under tungsten light: our own
    // decode gives the source's colours, as shot and under Film Edit's
    // daylight film, with the source's as-shot temperature.
    void derivedDngsDevelopAsTheirSource()
    {
        QVERIFY(tungstenScene(1, 1.0 / 60).write(path("tungsten.dng")));
        // The merge's reference is the brighter frame, four times the light.
        QVERIFY(tungstenScene(4, 1.0 / 15).write(path("tungsten-bright.dng")));
        const QString models = namedModelsFolder("data/tungsten");
        QVERIFY(placeModels(models));
        const QStringList jobs[] = {{"--denoise-dng", "50", "tungsten.dng"},
                                    {"--superscale-dng", "1", "tungsten.dng"},
                                    {"--hdr-merge", "0", "tungsten.dng", "tungsten-bright.dng"}};
        for (const QStringList &job : jobs) {
            auto [code, errors] = run(job, "data/tungsten");
            QVERIFY2(code == 0, qPrintable(errors));
        }

        RenderEngine engine(makeAppData());
        struct Derived {
            const char *file;
            const char *source;
            int factor;
        };
        for (const Derived &d :
             {Derived{"tungsten-NR.dng", "tungsten.dng", 1}, Derived{"tungsten-2x.dng", "tungsten.dng", 2},
              Derived{"tungsten-HDR.dng", "tungsten-bright.dng", 1}}) {
            const QString file = path(d.file);

            for (const char *whiteBalance : {"as-shot", "film"}) {
                const Decoded source = decodeOf(engine, path(d.source), whiteBalance, 1);
                const Decoded derived = decodeOf(engine, file, whiteBalance, d.factor);
                const QString what = QStringLiteral("%1, %2: ").arg(d.file, whiteBalance);
                QVERIFY2(closeTo(derived.grey, source.grey, 0.03),
                         qPrintable(what + rgbText(derived.grey) + " against " + rgbText(source.grey)));
                QVERIFY2(closeTo(derived.orange, source.orange, 0.03),
                         qPrintable(what + rgbText(derived.orange) + " against " + rgbText(source.orange)));
                QVERIFY2(std::fabs(derived.asShotKelvin - source.asShotKelvin) < 30,
                         qPrintable(what + QString::number(derived.asShotKelvin) + " K against " +
                                    QString::number(source.asShotKelvin) + " K"));
            }
        }
    }

    // Each derived DNG of a tungsten and a daylight chart and of the 550D
    // chart holds its source's camera RGB at its source's level, with the
    // source's colour tags: its samples, read by libtiff and developed by
    // the DNG rules, match LibRaw's linear decode of the source in camera
    // RGB block by block. The HDR merge matches its bracket's base frame.
    // The program's RAW Edit opens them as it opens their sources.
    void derivedDngsHoldTheSourcesCameraRgb()
    {
        using namespace derivedrgb;
        REQUIRE_REAL_SAMPLES();
        const QString models = namedModelsFolder("data/camera-rgb");
        QVERIFY(placeModels(models));
        const Rgb daylight = fixtures::d65Neutral();
        for (const auto &[name, neutral] :
             {std::pair{"warm", tungstenNeutral()}, std::pair{"day", daylight}}) {
            QVERIFY(chartScene(neutral, 1, 1.0 / 60, 0.6).write(path(QString(name) + ".dng")));
            QVERIFY(chartScene(neutral, 2, 1.0 / 30, 0.6).write(path(QString(name) + "-bright.dng")));
        }
        const QString chart = realsamples::path("canon-eos-550d-magiclantern-colorchart.dng");
        QFile::remove(path("chart.dng"));
        QFile::remove(path("chart-bright.dng"));
        QVERIFY(QFile::copy(chart, path("chart.dng")) && QFile::copy(chart, path("chart-bright.dng")));

        const QStringList colourTags{
            "ColorMatrix1",   "ColorMatrix2",   "CalibrationIlluminant1", "CalibrationIlluminant2",
            "ForwardMatrix1", "ForwardMatrix2", "AsShotNeutral",          "UniqueCameraModel",
            "Make",           "Model"};
        for (const char *name : {"warm", "day", "chart"}) {
            const QString base = path(name);
            const QStringList jobs[] = {{"--denoise-dng", "50", base + ".dng"},
                                        {"--superscale-dng", "1", base + ".dng"},
                                        {"--hdr-merge", "0", base + ".dng", base + "-bright.dng"}};
            for (const QStringList &job : jobs) {
                auto [code, errors] = run(job, "data/camera-rgb");
                QVERIFY2(code == 0, qPrintable(errors));
            }
            struct Derived {
                QString file, source;
                int factor;
            };
            for (const Derived &d :
                 {Derived{base + "-NR.dng", base + ".dng", 1}, Derived{base + "-2x.dng", base + ".dng", 2},
                  Derived{base + "-HDR.dng", base + "-bright.dng", 1}}) {
                const derivedrgb::Plane source = libRawCameraRgb(d.source);
                const derivedrgb::Plane derived = libtiffSamples(d.file);
                QVERIFY2(source.width > 0 && derived.width == source.width * d.factor &&
                             derived.height == source.height * d.factor,
                         qPrintable(QStringLiteral("%1: %2 x %3 against %4 x %5")
                                        .arg(d.file)
                                        .arg(derived.width)
                                        .arg(derived.height)
                                        .arg(source.width)
                                        .arg(source.height)));
                const double gain = std::exp2(baselineOf(d.file) - baselineOf(d.source));
                const bool generated = QString(name) != "chart";
                const Against a =
                    compareBlocks(source, derived, d.factor, gain, generated ? 6 : 12, generated ? 4 : 8);
                const QString text = QStringLiteral("%1: %2 blocks, mean %3 EV, worst %4 EV, worst share %5")
                                         .arg(QFileInfo(d.file).fileName())
                                         .arg(a.blocks)
                                         .arg(a.meanEv, 0, 'f', 3)
                                         .arg(a.worstEv, 0, 'f', 3)
                                         .arg(a.worstShare, 0, 'f', 4);
                qInfo("%s", qPrintable(text));
                QVERIFY2(a.blocks >= 8 && a.worstEv < 0.05 && a.worstShare < 0.01, qPrintable(text));
                const float top = *std::max_element(derived.rgb.begin(), derived.rgb.end());
                QVERIFY2(top <= 1.0f, qPrintable(QStringLiteral("%1 holds %2, above its white")
                                                     .arg(QFileInfo(d.file).fileName())
                                                     .arg(top)));

                const std::map<QString, QString> theirs = exifTags(d.source, colourTags);
                const std::map<QString, QString> ours = exifTags(d.file, colourTags);
                for (const QString &tag : colourTags) {
                    const QStringList a = theirs.at(tag).split(' '), b = ours.at(tag).split(' ');
                    bool same = a.size() == b.size();
                    // A neutral is a direction: compared with green 1.
                    const bool neutral = tag == "AsShotNeutral" && same && a.size() == 3;
                    for (qsizetype i = 0; same && i < a.size(); ++i) {
                        bool numbers = false, other = false;
                        double x = a[i].toDouble(&numbers), y = b[i].toDouble(&other);
                        if (neutral) {
                            x /= a[1].toDouble();
                            y /= b[1].toDouble();
                        }
                        same = numbers && other ? std::fabs(x - y) <= 0.0001 + 0.001 * std::fabs(x)
                                                : a[i] == b[i];
                    }
                    QVERIFY2(same, qPrintable(QStringLiteral("%1 %2: %3 against %4")
                                                  .arg(QFileInfo(d.file).fileName(), tag, ours.at(tag),
                                                       theirs.at(tag))));
                }
            }
        }
        // RAW Edit, without an edits file, opens each derived file of the
        // 550D and the tungsten chart as it opens its source (the merge as
        // its base frame): the preview it follows is the source's.
        for (const char *name : {"warm", "chart"}) {
            const QString base = path(name);
            const auto rawEdit = [&](const QString &file) {
                QFile::remove(file + ".halvex");
                const QString png = file + ".png";
                auto [code, errors] = run({file, "--export", png}, "data/camera-rgb");
                return code == 0 ? meanLinear(png) : Rgb{-1, -1, -1};
            };
            const Rgb source = rawEdit(base + ".dng"), bright = rawEdit(base + "-bright.dng");
            for (const auto &[file, against] :
                 {std::pair{base + "-NR.dng", source}, std::pair{base + "-2x.dng", source},
                  std::pair{base + "-HDR.dng", bright}}) {
                const Rgb shown = rawEdit(file);
                const double ev = std::log2(lumaOf(shown) / lumaOf(against));
                const QString text = QStringLiteral("%1 in RAW Edit: %2 EV, shares %3 against %4")
                                         .arg(QFileInfo(file).fileName())
                                         .arg(ev, 0, 'f', 3)
                                         .arg(rgbText(sharesOf(shown)), rgbText(sharesOf(against)));
                qInfo("%s", qPrintable(text));
                // The colour within 0.02 share: the green cast of the
                // earlier files was 0.08 off.
                const Rgb a = sharesOf(shown), b = sharesOf(against);
                const double colour =
                    std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
                QVERIFY2(lumaOf(against) > 0.01 && std::fabs(ev) < 0.1 && colour < 0.02, qPrintable(text));
            }
        }

        // The merge of the generated brackets reaches above the camera's
        // white: it is scaled down and says so.
        QVERIFY2(baselineOf(path("warm-HDR.dng")) >= 1.0,
                 qPrintable(exifTags(path("warm-HDR.dng"), {"BaselineExposure"})["BaselineExposure"]));
    }

    // What the derived files and the exports say about the shot, read by
    // exiftool: the GoPro's facts (LibRaw cannot open the file) survive
    // noise removal; a DNG's BaselineExposure survives every job (a merge
    // adds the whole stops it was brought down by); the 550D chart's
    // exposure time, f-number and ISO, written as 0, are left out rather
    // than made up.
    void derivedFilesAndExportsKeepTheShotFacts()
    {
        using namespace derivedrgb;
        REQUIRE_REAL_SAMPLES();
        QVERIFY(placeModels(namedModelsFolder("data/facts")));
        QVERIFY(QFile::copy(realsamples::path("gopro-hero6-vc5.gpr"), path("facts-gopro.gpr")));
        QVERIFY(QFile::copy(realsamples::path("canon-eos-550d-magiclantern-colorchart.dng"),
                            path("facts-chart.dng")));
        for (const auto &[name, gain, time] :
             {std::tuple{"facts-lifted", 1.0, 1.0 / 60}, std::tuple{"facts-lifted-bright", 2.0, 1.0 / 30}}) {
            DngFixture lifted = chartScene(fixtures::d65Neutral(), gain, time, 0.6);
            lifted.baselineExposure = 2.654;
            QVERIFY(lifted.write(path(QString(name) + ".dng")));
        }
        const QString gopro = path("facts-gopro.gpr"), chart = path("facts-chart.dng"),
                      lifted = path("facts-lifted.dng"), bright = path("facts-lifted-bright.dng");
        const QStringList jobs[] = {{"--denoise-dng", "50", gopro},
                                    {"--denoise-dng", "50", chart},
                                    {"--superscale-dng", "1", chart},
                                    {chart, "--export", path("facts-chart.jpg")},
                                    {"--denoise-dng", "50", lifted},
                                    {"--superscale-dng", "1", lifted},
                                    {"--hdr-merge", "0", lifted, bright},
                                    {lifted, "--export", path("facts-lifted.jpg")},
                                    {"--denoise-dng", "50", path("facts-lifted-HDR.dng")},
                                    {"--superscale-dng", "1", path("facts-lifted-HDR.dng")}};
        for (const QStringList &job : jobs) {
            auto [code, errors] = run(job, "data/facts");
            QVERIFY2(code == 0, qPrintable(job.join(' ') + ": " + errors));
        }

        const QStringList tags{"ExposureTime", "FNumber", "ISO", "DateTimeOriginal", "BaselineExposure"};
        struct Written {
            QString file, source;
        };
        const Written written[] = {{path("facts-gopro-NR.dng"), gopro},
                                   {path("facts-chart-NR.dng"), chart},
                                   {path("facts-chart-2x.dng"), chart},
                                   {path("facts-chart.jpg"), chart},
                                   {path("facts-lifted-NR.dng"), lifted},
                                   {path("facts-lifted-2x.dng"), lifted},
                                   {path("facts-lifted-HDR.dng"), bright},
                                   {path("facts-lifted.jpg"), lifted},
                                   {path("facts-lifted-HDR-NR.dng"), path("facts-lifted-HDR.dng")},
                                   {path("facts-lifted-HDR-2x.dng"), path("facts-lifted-HDR.dng")}};
        for (const Written &w : written) {
            std::map<QString, QString> theirs = exifTags(w.source, tags);
            const std::map<QString, QString> ours = exifTags(w.file, tags);
            const QString name = QFileInfo(w.file).fileName();
            // What the source gives as 0 or empty is unknown: it is left out.
            for (auto &[tag, value] : theirs)
                if (value.isEmpty() || value == "0")
                    value = "-";
            QVERIFY2(theirs.at("ExposureTime") != "-" || w.source == chart, qPrintable(name));
            for (const char *tag : {"ExposureTime", "FNumber", "ISO", "DateTimeOriginal"}) {
                bool number = false;
                const double expected = theirs.at(tag).toDouble(&number);
                QVERIFY2(
                    number ? std::fabs(ours.at(tag).toDouble() - expected) <= 1e-3 * expected
                           : ours.at(tag) == theirs.at(tag),
                    qPrintable(
                        QStringLiteral("%1 %2: %3 against %4").arg(name, tag, ours.at(tag), theirs.at(tag))));
            }
            if (name.endsWith(".jpg"))
                continue;
            const double shift =
                ours.at("BaselineExposure").toDouble() - theirs.at("BaselineExposure").toDouble();
            // The merge's base frame and its frame twice as dark: one stop
            // more range, and the samples brought within the white by it.
            const bool merged = name.endsWith("-HDR.dng");
            QVERIFY2(theirs.at("BaselineExposure") == "-" ? ours.at("BaselineExposure") == "-"
                                                          : std::fabs(shift - (merged ? 1.0 : 0.0)) < 1e-3,
                     qPrintable(QStringLiteral("%1 BaselineExposure: %2 against %3")
                                    .arg(name, ours.at("BaselineExposure"), theirs.at("BaselineExposure"))));
            // A float DNG's samples stay within its white: the headroom of
            // a merge lives in BaselineExposure, and its noise removal and
            // Super Scale keep it there.
            const derivedrgb::Plane samples = libtiffSamples(w.file);
            QVERIFY2(!samples.rgb.empty(), qPrintable(name));
            const float top = *std::max_element(samples.rgb.begin(), samples.rgb.end());
            QVERIFY2(top <= 1.0f,
                     qPrintable(QStringLiteral("%1 holds %2, above its white").arg(name).arg(top)));
            if (w.source.endsWith("-HDR.dng")) {
                const auto level = [](const derivedrgb::Plane &p, double baseline) {
                    double sum = 0;
                    for (float v : p.rgb)
                        sum += v;
                    return std::log2(sum / double(p.rgb.size())) + baseline;
                };
                const double ev = level(samples, ours.at("BaselineExposure").toDouble()) -
                                  level(libtiffSamples(w.source), theirs.at("BaselineExposure").toDouble());
                QVERIFY2(std::fabs(ev) < 0.05, qPrintable(QStringLiteral("%1: %2 EV").arg(name).arg(ev)));
            }
        }
    }

    // Noise removal of a mosaic of each Bayer layout keeps its size and its
    // camera RGB: the remover's blocks start on red, which lies a column,
    // a row or both inside the other layouts' corner.
    void everyBayerLayoutKeepsItsSize()
    {
        using namespace derivedrgb;
        QVERIFY(placeModels(namedModelsFolder("data/layouts")));
        for (const char *order : {"RGGB", "GRBG", "GBRG", "BGGR"}) {
            const QString source = path(QStringLiteral("layout-%1.dng").arg(order));
            const Rgb n = tungstenNeutral();
            DngFixture f = fixtures::camera(DngFixture::bayer(90, 60, order), [=](int x, int y) {
                const double level = 0.05 + 0.1 * ((x / 15 + y / 15) % 5);
                return (x / 15) % 2 ? Rgb{0.2 * level / 0.25, 0.09 * level / 0.25, 0.03 * level / 0.25}
                                    : Rgb{level * n[0], level, level * n[2]};
            });
            f.asShotNeutral = n;
            QVERIFY(f.write(source));
            auto [code, errors] = run({"--denoise-dng", "100", source}, "data/layouts");
            QVERIFY2(code == 0, qPrintable(errors));
            const QString file = path(QStringLiteral("layout-%1-NR.dng").arg(order));
            const derivedrgb::Plane theirs = libRawCameraRgb(source), ours = libtiffSamples(file);
            QVERIFY2(theirs.width == 90 && ours.width == theirs.width && ours.height == theirs.height,
                     qPrintable(QStringLiteral("%1: %2 x %3").arg(order).arg(ours.width).arg(ours.height)));
            const Against a = compareBlocks(theirs, ours, 1, 1.0, 6, 4);
            const QString text = QStringLiteral("%1: %2 blocks, worst %3 EV, worst share %4")
                                     .arg(order)
                                     .arg(a.blocks)
                                     .arg(a.worstEv, 0, 'f', 3)
                                     .arg(a.worstShare, 0, 'f', 4);
            qInfo("%s", qPrintable(text));
            QVERIFY2(a.blocks >= 12 && a.worstEv < 0.05 && a.worstShare < 0.01, qPrintable(text));
            // In place: the patches' edges lie where LibRaw has them, not a
            // photosite aside.
            const auto apart = [&](int dx, int dy) {
                double sum = 0;
                for (int y = 2; y < ours.height - 2; ++y)
                    for (int x = 2; x < ours.width - 2; ++x)
                        sum += std::fabs(
                            ours.rgb[(size_t(y) * size_t(ours.width) + size_t(x)) * 3 + 1] -
                            theirs.rgb[(size_t(y + dy) * size_t(theirs.width) + size_t(x + dx)) * 3 + 1]);
                return sum;
            };
            const double inPlace = apart(0, 0);
            for (const QPoint &aside : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)})
                QVERIFY2(
                    inPlace < apart(aside.x(), aside.y()),
                    qPrintable(
                        QStringLiteral("%1: closer %2, %3 aside").arg(order).arg(aside.x()).arg(aside.y())));
        }
    }

    // A source whose D65 matrix is its second and whose first holds an x/0
    // decodes through the second: its derived file carries that one, as
    // its first, under its own light, and nothing of the damaged one; a
    // source without Make and Model gives its derived file none.
    void derivedFilesCopyOnlyWhatTheDecodeTakes()
    {
        using namespace derivedrgb;
        QVERIFY(placeModels(namedModelsFolder("data/taken")));
        const Rgb n = tungstenNeutral();
        DngFixture f = fixtures::camera(DngFixture::bayer(96, 64, "RGGB"), [=](int x, int y) {
            const double level = 0.05 + 0.08 * ((x / 16 + y / 16) % 4);
            return (x / 16) % 2 ? Rgb{0.8 * level, 0.4 * level, 0.15 * level}
                                : Rgb{level * n[0], level, level * n[2]};
        });
        f.asShotNeutral = n;
        f.calibrationIlluminant1 = 17;
        MatrixRows<double> second = *f.colorMatrix;
        for (double &v : second)
            v *= 1.05;
        f.colorMatrix2 = second;
        f.calibrationIlluminant2 = 21;
        f.make.clear();
        f.model.clear();
        QByteArray bytes = f.bytes();
        QByteArray first(8, '\0');
        qToLittleEndian<qint32>(qint32(std::lround((*f.colorMatrix)[0] * 1000000.0)), first.data());
        qToLittleEndian<quint32>(1000000u, first.data() + 4);
        const qsizetype at = bytes.indexOf(first);
        QVERIFY(at > 0 && bytes.indexOf(first, at + 1) < 0);
        qToLittleEndian<quint32>(0u, bytes.data() + at + 4); // ColorMatrix1 starts with x/0
        QFile file(path("taken.dng"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();

        auto [code, errors] = run({"--denoise-dng", "50", path("taken.dng")}, "data/taken");
        QVERIFY2(code == 0, qPrintable(errors));
        const QString derived = path("taken-NR.dng");
        const std::map<QString, QString> tags =
            exifTags(derived, {"ColorMatrix1", "ColorMatrix2", "CalibrationIlluminant1", "Make", "Model"});
        const QStringList written = tags.at("ColorMatrix1").split(' ');
        QCOMPARE(written.size(), 9);
        for (int i = 0; i < 9; ++i)
            QVERIFY2(std::fabs(written[i].toDouble() - second[size_t(i)]) < 1e-4,
                     qPrintable(tags.at("ColorMatrix1")));
        QCOMPARE(tags.at("CalibrationIlluminant1"), QString("21"));
        QCOMPARE(tags.at("ColorMatrix2"), QString("-"));
        QCOMPARE(tags.at("Make"), QString("-"));
        QCOMPARE(tags.at("Model"), QString("-"));
        // The samples still hold the source's camera RGB.
        const Against a =
            compareBlocks(libRawCameraRgb(path("taken.dng")), libtiffSamples(derived), 1, 1.0, 6, 4);
        QVERIFY2(a.blocks >= 12 && a.worstEv < 0.05 && a.worstShare < 0.01,
                 qPrintable(QStringLiteral("%1 blocks, worst %2 EV, share %3")
                                .arg(a.blocks)
                                .arg(a.worstEv)
                                .arg(a.worstShare)));
    }

    // A derived DNG shows its source as the program develops it: its
    // preview and thumbnail, read by exiftool, are the program's RAW Edit
    // export of the source in level and colour, and RAW Edit, which fits its
    // development to a file's preview, opens the derived file at the
    // source's level and colour. The GoPro's file has no preview of its own
    // (the derived one was developed from the samples, 0.3 EV darker); the
    // D30's camera preview is orange, where the program develops it neutral.
    void derivedPreviewsShowTheSourcesDevelopment_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<QStringList>("job");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("GoPro noise removal")
            << "gopro-hero6-vc5.gpr" << QStringList{"--denoise-dng", "50"} << "-NR.dng";
        QTest::newRow("GoPro HDR merge")
            << "gopro-hero6-vc5.gpr" << QStringList{"--hdr-merge", "0"} << "-HDR.dng";
        QTest::newRow("D30 noise removal")
            << "canon-eos-d30.crw" << QStringList{"--denoise-dng", "50"} << "-NR.dng";
        QTest::newRow("D30 Super Scale")
            << "canon-eos-d30.crw" << QStringList{"--superscale-dng", "1"} << "-2x.dng";
    }

    void derivedPreviewsShowTheSourcesDevelopment()
    {
        using namespace derivedrgb;
        REQUIRE_REAL_SAMPLES();
        QFETCH(QString, sample);
        QFETCH(QStringList, job);
        QFETCH(QString, suffix);
        const QString models = namedModelsFolder("data/previews");
        if (!QFileInfo::exists(models + "/upscale-realplksr/model_x2.onnx"))
            QVERIFY(placeModels(models));
        const QString source = path("preview-" + sample), twin = path("preview-twin-" + sample);
        if (!QFileInfo::exists(source))
            QVERIFY(QFile::copy(realsamples::path(sample), source) &&
                    QFile::copy(realsamples::path(sample), twin));
        // RAW Edit as a new picture opens: without an edits file.
        const auto rawEdit = [&](const QString &file) {
            QFile::remove(file + ".halvex");
            const QString png = file + ".png";
            auto [code, errors] =
                run({file, "--export", png, "--export-options", "long=800"}, "data/previews");
            return code == 0 ? meanLinear(png) : Rgb{-1, -1, -1};
        };
        // The source's export, made once for its rows.
        if (!sourceShown.count(sample))
            sourceShown[sample] = rawEdit(source);
        const Rgb expected = sourceShown[sample];
        QVERIFY(lumaOf(expected) > 0.01);

        QStringList arguments = job;
        arguments << source;
        if (job.front() == "--hdr-merge")
            arguments << twin; // the frame twice: a bracket that adds no range
        auto [code, errors] = run(arguments, "data/previews");
        QVERIFY2(code == 0, qPrintable(errors));
        const QString derived =
            QFileInfo(source).path() + "/" + QFileInfo(source).completeBaseName() + suffix;
        QVERIFY(QFileInfo::exists(derived));

        const auto embedded = [&](const char *tag, const QString &extension) {
            const QString file = derived + extension;
            QProcess exiftool;
            exiftool.setStandardOutputFile(file);
            exiftool.start("exiftool", {"-b", QString("-") + tag, derived});
            return exiftool.waitForFinished(60000) && exiftool.exitCode() == 0 ? meanLinear(file)
                                                                               : Rgb{-1, -1, -1};
        };
        const std::pair<const char *, Rgb> shown[] = {{"preview", embedded("PreviewImage", ".preview.jpg")},
                                                      {"thumbnail", embedded("ThumbnailTIFF", ".thumb.tif")},
                                                      {"RAW Edit", rawEdit(derived)}};
        for (const auto &[what, v] : shown) {
            const double ev = std::log2(lumaOf(v) / lumaOf(expected));
            const Rgb a = sharesOf(v), b = sharesOf(expected);
            const double colour =
                std::max({std::fabs(a[0] - b[0]), std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])});
            const QString text = QStringLiteral("%1 %2: %3 EV, shares %4 against the source's export %5")
                                     .arg(QFileInfo(derived).fileName(), what)
                                     .arg(ev, 0, 'f', 3)
                                     .arg(rgbText(a), rgbText(b));
            qInfo("%s", qPrintable(text));
            // The GoPro's sky is clipped: its decode rebuilds it above the
            // white, the derived file holds only what was recorded (up to
            // the white), and RAW Edit draws those photosites darker.
            if (QString(what) == "RAW Edit" && sample.startsWith("gopro"))
                QEXPECT_FAIL("", "RAW Edit draws the GoPro's clipped sky darker in the derived file",
                             Continue);
            QVERIFY2(lumaOf(v) > 0 && std::fabs(ev) < 0.05 && colour < 0.01, qPrintable(text));
        }
    }

    // One LinearRaw picture with a BaselineExposure, stored as 16-bit
    // integers and as floats: each edit exports both at one level, the
    // exposure counted alike.
    void linearDngsOfEitherFormatOpenAtOneLevel()
    {
        using namespace derivedrgb;
        const auto scene = [](int x, int y) {
            const double level = 0.02 + 0.04 * ((x / 16 + y / 16) % 6);
            return Rgb{level * 0.6, level, level * 0.8};
        };
        for (const auto &[name, isFloat] : {std::pair{"int", false}, std::pair{"float", true}}) {
            DngFixture f = fixtures::linear(96, 64, scene, isFloat);
            f.baselineExposure = 1.5;
            f.preview = false;
            QVERIFY(f.write(path(QStringLiteral("level-%1.dng").arg(name))));
        }
        QFile film(path("film-edit.json"));
        QVERIFY(film.open(QIODevice::WriteOnly) && film.write(R"({"noFilm": false})") > 0);
        film.close();
        for (const auto &[edit, options] : {std::pair{"Film Edit", QStringList{"--recipe", film.fileName()}},
                                            std::pair{"RAW Edit", QStringList{}}}) {
            Rgb shown[2];
            for (int i = 0; i < 2; ++i) {
                const QString picture = path(i ? "level-float.dng" : "level-int.dng");
                const QString png = picture + ".png";
                auto [code, errors] = run(QStringList{picture} << options << "--export" << png, "data/level");
                QVERIFY2(code == 0, qPrintable(errors));
                shown[i] = meanLinear(png);
            }
            const double ev = std::log2(lumaOf(shown[1]) / lumaOf(shown[0]));
            const QString text =
                QStringLiteral("%1: float against integer %2 EV").arg(edit).arg(ev, 0, 'f', 3);
            qInfo("%s", qPrintable(text));
            QVERIFY2(lumaOf(shown[0]) > 0.01 && std::fabs(ev) < 0.03, qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestDerivedDngJob)
#include "tst_deriveddngjob.moc"
