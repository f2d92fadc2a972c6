// The HDR merge DNG without files to decode: brackets made here stand in for
// the decodes, so the ordering, gains, merge and the result's values can be
// checked against known scenes.
#include "engine/render/HdrMergeDng.h"
#include "ops/hdr/HdrFixtures.h"
#include "raw/DecodedPicture.h"
#include "raw/libraw/LibRawOpen.h"

#include <libraw/libraw.h>

#include <QColor>
#include <QFile>
#include <QFloat16>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;

// Scene radiance with a bright square of 3.0 that clips in the reference
// and in every brighter frame; the rest comes from the merge fixtures.
float brightScene(int x, int y)
{
    if (x >= 40 && x < 100 && y >= 30 && y < 90)
        return 3.0f;
    return hdrfixtures::scene(x, y);
}

// One frame of the scene taken at 2^ev, content moved by (dx, dy), clipped
// at 1, as the decode delivers it (RGBA) with its exposure data.
DecodedPicture frameAt(double ev, int dx, int dy, int width = kWidth, int height = kHeight)
{
    DecodedPicture p;
    p.width = width;
    p.height = height;
    p.channels = 4;
    p.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
    const float scale = float(std::exp2(ev));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = std::clamp(x - dx, 0, width - 1), sy = std::clamp(y - dy, 0, height - 1);
            const float v = std::min(1.0f, brightScene(sx, sy) * scale);
            float *px = &p.pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
            px[0] = v;
            px[1] = v * 0.9f;
            px[2] = v * 0.8f;
            px[3] = 1;
        }
    // ev = log2(time x 100 / 1): time 2^ev / 100 at f/1 and ISO 100.
    p.mosaic.shutter = float(std::exp2(ev) / 100.0);
    p.mosaic.aperture = 1;
    p.mosaic.iso = 100;
    p.mosaic.make = "Maker";
    p.mosaic.model = "Camera";
    return p;
}

struct Bracket {
    std::map<QString, std::function<DecodedPicture()>> pictures;
    std::vector<DecodeKey> keys;
    std::atomic<double> progress{-1};

    void add(const QString &name, std::function<DecodedPicture()> make)
    {
        pictures[name] = std::move(make);
        DecodeKey key;
        key.path = name;
        key.previewSize = 1024; // the merge must decode at full size
        keys.push_back(key);
    }
    hdrdng::Services services()
    {
        hdrdng::Services s;
        s.decode = [this](const DecodeKey &key) {
            if (key.previewSize != 0 || key.aiDenoise != 0 || !key.cameraProfile.empty())
                throw std::runtime_error("decoded with a preview, a profile or AI denoise");
            return pictures.at(key.path)();
        };
        s.decodeOptions = [](const DecodeKey &) { return DecodeOptions{}; };
        s.progress = &progress;
        return s;
    }
};

// Dark, bright and middle frames, given out of exposure order; the dark one
// moved by (5, -3).
void addThreeFrames(Bracket &b)
{
    b.add("bright.dng", [] { return frameAt(2, 0, 0); });
    b.add("dark.dng", [] { return frameAt(-2, 5, -3); });
    b.add("middle.dng", [] { return frameAt(0, 0, 0); });
}

// A frame as a decode gives it that rebuilds clipped highlights: where the
// sensor clipped (1), values the camera never recorded, up to 1.7.
DecodedPicture rebuiltAt(double ev)
{
    DecodedPicture p = frameAt(ev, 0, 0);
    for (std::size_t i = 0; i < p.pixels.size(); i += 4)
        if (p.pixels[i] >= 1.0f) {
            p.pixels[i] = 1.7f;
            p.pixels[i + 1] = 1.5f;
            p.pixels[i + 2] = 1.3f;
        }
    p.mosaic.baselineExposure = 0.5f;
    return p;
}

// The samples (half floats, 3 a pixel) and BaselineExposure of a written
// DNG as LibRaw reads them.
struct ReadBack {
    std::vector<float> rgb;
    float baseline = NAN;
};

ReadBack libRawReadBack(const QString &path)
{
    ReadBack back;
    const LibRawFile raw = openLibRaw(path.toStdString(), true);
    if (!raw || raw->unpack() != LIBRAW_SUCCESS)
        return back;
    const ushort(*rgb4)[4] = raw->imgdata.rawdata.color4_image;
    const ushort(*rgb3)[3] = raw->imgdata.rawdata.color3_image;
    if (!rgb4 && !rgb3)
        return back;
    const std::size_t count = std::size_t(raw->imgdata.sizes.raw_width) * raw->imgdata.sizes.raw_height;
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            const ushort bits = rgb4 ? rgb4[i][c] : rgb3[i][c];
            qfloat16 half;
            std::memcpy(&half, &bits, sizeof bits);
            back.rgb.push_back(float(half));
        }
    back.baseline = raw->imgdata.color.dng_levels.baseline_exposure;
    return back;
}

bool isTiff(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.read(4) == QByteArray("II*\0", 4);
}

} // namespace

class TestHdrMergeDng : public QObject {
    Q_OBJECT

private slots:
    void exposureValues_data()
    {
        QTest::addColumn<double>("time");
        QTest::addColumn<double>("iso");
        QTest::addColumn<double>("fNumber");
        QTest::addColumn<double>("ev");
        QTest::newRow("1/100 s, ISO 100, f/1") << 0.01 << 100.0 << 1.0 << 0.0;
        QTest::newRow("1 s, ISO 400, f/2") << 1.0 << 400.0 << 2.0 << std::log2(100.0);
        QTest::newRow("ISO missing counts as 100") << 0.04 << 0.0 << 2.0 << 0.0;
        QTest::newRow("no exposure time") << 0.0 << 100.0 << 2.0 << 0.0;
        QTest::newRow("no f-number") << 0.5 << 100.0 << 0.0 << 0.0;
    }
    void exposureValues()
    {
        QFETCH(double, time);
        QFETCH(double, iso);
        QFETCH(double, fNumber);
        QFETCH(double, ev);
        QCOMPARE(hdrdng::exposureValueOf(time, iso, fNumber), ev);
    }

    void referenceIsTheMiddleOfTheExposureOrder_data()
    {
        QTest::addColumn<std::vector<double>>("evs");
        QTest::addColumn<int>("reference");
        QTest::newRow("one frame") << std::vector<double>{3} << 0;
        QTest::newRow("two: the brighter") << std::vector<double>{1, -1} << 0;
        QTest::newRow("three out of order") << std::vector<double>{2, -2, 0} << 2;
        QTest::newRow("all equal keep key order") << std::vector<double>{0, 0, 0} << 1;
        QTest::newRow("four: the brighter middle") << std::vector<double>{3, 0, 1, 2} << 3;
    }
    void referenceIsTheMiddleOfTheExposureOrder()
    {
        QFETCH(std::vector<double>, evs);
        QFETCH(int, reference);
        QCOMPARE(int(hdrdng::referenceFrame(evs)), reference);
    }

    // Moved right and up for frame 0, scaled by 2^ev, noise within ±0.002
    // from the seeded generator, clamped to 0..1.
    void syntheticFramesAreMovedScaledAndNoisy()
    {
        const int w = 40, h = 30;
        std::vector<float> rgb(std::size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[(std::size_t(y) * w + x) * 3 + c] =
                        hdrfixtures::scene(x, y) * (1.0f + 0.1f * float(c));

        const struct {
            int i;
            double ev;
            int sx, sy;
        } cases[] = {{0, -2, 7, -4}, {1, 0, 0, 0}, {2, 2, -5, 6}};
        for (const auto &k : cases) {
            const hdr::HdrFrame f = hdrdng::syntheticFrame(rgb, w, h, k.i);
            QCOMPARE(f.ev, k.ev);
            QCOMPARE(f.width, w);
            hdrfixtures::Lcg lcg{std::uint32_t(k.i) + 12345u};
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const int fx = std::clamp(x - k.sx, 0, w - 1), fy = std::clamp(y - k.sy, 0, h - 1);
                        const float noise = (lcg.next() - 0.5f) * 0.004f;
                        const float want = std::clamp(
                            rgb[(std::size_t(fy) * w + fx) * 3 + c] * float(std::exp2(k.ev)) + noise, 0.0f,
                            1.0f);
                        QCOMPARE(f.rgb[(std::size_t(y) * w + x) * 3 + c], want);
                    }
        }
    }

    void refusals()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("out.dng");
        {
            Bracket b;
            QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                     hdrdng::writeHdrDng(b.services(), {}, hdrdng::Options{}, target));
            try {
                hdrdng::writeHdrDng(b.services(), {}, hdrdng::Options{}, target);
            } catch (const std::runtime_error &e) {
                QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("no pictures to merge"));
            }
        }
        {
            Bracket b;
            b.add("a.dng", [] { return frameAt(0, 0, 0); });
            b.add("b.dng", [] { return frameAt(1, 0, 0, kWidth, kHeight - 1); });
            QString message;
            try {
                hdrdng::writeHdrDng(b.services(), b.keys, hdrdng::Options{}, target);
            } catch (const std::runtime_error &e) {
                message = QString::fromUtf8(e.what());
            }
            QCOMPARE(
                message,
                QStringLiteral("the pictures are not all the same size; they must be one camera's bracket"));
        }
        QVERIFY(!QFile::exists(target));
    }

    // The bright square (3.0) survives only through the dark frame, and only
    // when the reference, the gains and the shift are right: the range
    // above 1 is log2(3) whatever the method.
    void methodsKeepTheRangeAndSuggestOnlyForTheLinearDng_data()
    {
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("bake");
        QTest::addColumn<bool>("suggests");
        QTest::addColumn<bool>("baked");
        QTest::addColumn<bool>("ownLook"); // the preview shows the look, not the reference
        QTest::newRow("linear") << 0 << false << true << false << false;
        QTest::newRow("linear, baked") << 0 << true << true << true << false;
        QTest::newRow("natural") << 1 << true << false << false << true;
        QTest::newRow("dramatic") << 2 << false << false << false << true;
        QTest::newRow("plain merge") << 3 << true << false << false << false;
    }
    // The preview of a merge is the reference frame as the program develops
    // it (here a magenta stand-in), read back by exiftool; a tone-mapped
    // look shows itself.
    void methodsKeepTheRangeAndSuggestOnlyForTheLinearDng()
    {
        QFETCH(int, method);
        QFETCH(bool, bake);
        QFETCH(bool, suggests);
        QFETCH(bool, baked);
        QFETCH(bool, ownLook);
        QTemporaryDir dir;
        const QString target = dir.filePath("out-HDR.dng");
        Bracket b;
        addThreeFrames(b);
        hdrdng::Options options;
        options.method = method;
        options.bake = bake;
        options.deghost = 2;
        options.edges = 0.5;
        options.darkBlend = 0.3;
        options.defringe.greenAmount = 20;
        hdrdng::Services services = b.services();
        std::vector<std::size_t> developed;
        services.shown = [&developed](std::size_t frame) {
            developed.push_back(frame);
            QImage magenta(96, 64, QImage::Format_RGB888);
            magenta.fill(QColor(200, 40, 180));
            return magenta;
        };
        const hdrdng::Result result = hdrdng::writeHdrDng(services, b.keys, options, target);
        QVERIFY2(std::abs(result.dynamicRange - std::log2(3.0)) < 0.1,
                 qPrintable(QString::number(result.dynamicRange)));
        QCOMPARE(result.suggested != hdrdng::Suggestion{}, suggests);
        QCOMPARE(result.baked, baked);
        QCOMPARE(b.progress.load(), 1.0);
        QVERIFY(isTiff(target));

        QCOMPARE(developed, ownLook ? std::vector<std::size_t>{} : std::vector<std::size_t>{2}); // middle.dng
        for (const char *tag : {"-PreviewImage", "-ThumbnailTIFF"}) {
            QProcess exiftool;
            exiftool.start("exiftool", {"-b", tag, target});
            QVERIFY(exiftool.waitForFinished(60000) && exiftool.exitCode() == 0);
            const QImage shown = QImage::fromData(exiftool.readAllStandardOutput());
            QVERIFY2(!shown.isNull(), tag);
            const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
            // JPEG's rounding and colour subsampling keep within a few levels.
            const bool magenta = std::abs(centre.red() - 200) <= 6 && std::abs(centre.green() - 40) <= 6 &&
                                 std::abs(centre.blue() - 180) <= 6;
            QVERIFY2(magenta != ownLook, qPrintable(QStringLiteral("%1: %2").arg(tag, centre.name())));
        }
    }

    // The frames' greys lie at 1 : 0.9 : 0.8 in the working space, the white
    // the camera shot them under: the tone mappers, whose curves and
    // saturation act on each channel, must see them balanced, so that the
    // file's samples, balanced by its own as-shot white, stay grey from black to
    // white. Read back by LibRaw, which hands over the half-float bits.
    void toneMappedGreysStayGrey_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("natural") << 1;
        QTest::newRow("dramatic") << 2;
    }
    void toneMappedGreysStayGrey()
    {
        QFETCH(int, method);
        QTemporaryDir dir;
        const QString target = dir.filePath("grey-HDR.dng");
        Bracket b;
        const auto shot = [](double ev) {
            return [ev] {
                DecodedPicture p = frameAt(ev, 0, 0);
                p.mosaic.asShotNeutral[0] = 1.0f;
                p.mosaic.asShotNeutral[1] = 0.9f;
                p.mosaic.asShotNeutral[2] = 0.8f;
                return p;
            };
        };
        b.add("bright.dng", shot(2));
        b.add("dark.dng", shot(-2));
        b.add("middle.dng", shot(0));
        hdrdng::Options options;
        options.method = method;
        options.strength = 1;
        hdrdng::writeHdrDng(b.services(), b.keys, options, target);

        const LibRawFile raw = openLibRaw(target.toStdString(), true);
        QVERIFY(raw);
        QCOMPARE(raw->unpack(), int(LIBRAW_SUCCESS));
        const ushort(*rgb4)[4] = raw->imgdata.rawdata.color4_image;
        const ushort(*rgb3)[3] = raw->imgdata.rawdata.color3_image;
        QVERIFY(rgb4 || rgb3);
        const auto sample = [&](std::size_t i, int c) {
            const ushort bits = rgb4 ? rgb4[i][c] : rgb3[i][c];
            qfloat16 half;
            std::memcpy(&half, &bits, sizeof bits);
            return float(half);
        };
        // The samples are the camera's own RGB: balanced by the file's own
        // as-shot white (LibRaw's multipliers), a grey is equal in each.
        const float *mul = raw->imgdata.color.cam_mul;
        QVERIFY(mul[0] > 0 && mul[1] > 0 && mul[2] > 0);
        double worst = 0, darkest = 1e9, brightest = 0;
        for (std::size_t i = 0; i < std::size_t(kWidth) * kHeight; ++i) {
            brightest = std::max<double>(brightest, std::max({sample(i, 0), sample(i, 1), sample(i, 2)}));
            const float r = sample(i, 0) * mul[0] / mul[1], g = sample(i, 1), bl = sample(i, 2) * mul[2] / mul[1];
            const float high = std::max({r, g, bl}), low = std::min({r, g, bl});
            darkest = std::min<double>(darkest, high);
            if (high > 0.002f)
                worst = std::max(worst, double(high - low) / high);
        }
        const QString seen = QStringLiteral("largest channel spread %1 %, samples %2..%3")
                                 .arg(100 * worst, 0, 'f', 2)
                                 .arg(darkest)
                                 .arg(brightest);
        qInfo("%s", qPrintable(seen));
        QVERIFY2(worst < 0.02, qPrintable(seen));
        // Black stays near black, white below the file's white.
        QVERIFY2(darkest < 0.05 && brightest <= 1.0, qPrintable(seen));
    }

    void oneFrameIsItsOwnReference()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("one.dng");
        Bracket b;
        b.add("only.dng", [] { return frameAt(-2, 0, 0); });
        const hdrdng::Result result = hdrdng::writeHdrDng(b.services(), b.keys, hdrdng::Options{}, target);
        // 3.0 at 2^-2 is 0.75: no value above 1, so no range above 1.
        QCOMPARE(result.dynamicRange, 0.0);
        QVERIFY(result.suggested != hdrdng::Suggestion{});
        QVERIFY(isTiff(target));
    }

    void framesWithoutExposureDataTakeTheMeasuredGain()
    {
        QTemporaryDir dir;
        Bracket b;
        const auto plain = [](double ev) {
            DecodedPicture p = frameAt(ev, 0, 0);
            p.mosaic.shutter = 0;
            return p;
        };
        b.add("a.dng", [plain] { return plain(-2); });
        b.add("b.dng", [plain] { return plain(0); });
        b.add("c.dng", [plain] { return plain(2); });
        // All three count as ev 0, so b (the middle of the key order) is the
        // reference, where the square clips at 1. Only a's measured gain of
        // 1/4 brings it back as 3.0; the gain of the exposure values (1)
        // would leave it at 0.75 and no range above 1.
        const hdrdng::Result result =
            hdrdng::writeHdrDng(b.services(), b.keys, hdrdng::Options{}, dir.filePath("x.dng"));
        QVERIFY2(std::abs(result.dynamicRange - std::log2(3.0)) < 0.1,
                 qPrintable(QString::number(result.dynamicRange)));
    }

    // The merge writes what its frames recorded, whatever a decode rebuilt
    // above the clip: a bracket that adds no range keeps the frame's
    // BaselineExposure and holds nothing above 1 (the clipped square stays
    // at the clip); a frame two stops darker records the square (3.0) and
    // widens the white by its four times, carried in BaselineExposure.
    void theMergeWritesWhatTheFramesRecorded_data()
    {
        QTest::addColumn<double>("secondEv");
        QTest::addColumn<double>("baseline");
        QTest::addColumn<double>("square");
        QTest::newRow("the same frame twice") << 0.0 << 0.5 << 1.0;
        QTest::newRow("a frame two stops darker") << -2.0 << 2.5 << 0.75;
    }
    void theMergeWritesWhatTheFramesRecorded()
    {
        QFETCH(double, secondEv);
        QFETCH(double, baseline);
        QFETCH(double, square);
        QTemporaryDir dir;
        const QString target = dir.filePath("range-HDR.dng");
        Bracket b;
        b.add("base.dng", [] { return rebuiltAt(0); });
        b.add("second.dng", [secondEv] { return rebuiltAt(secondEv); });
        hdrdng::writeHdrDng(b.services(), b.keys, hdrdng::Options{}, target);

        const ReadBack back = libRawReadBack(target);
        QCOMPARE(back.rgb.size(), std::size_t(kWidth) * kHeight * 3);
        QVERIFY2(std::fabs(back.baseline - baseline) < 1e-3, qPrintable(QString::number(back.baseline)));
        const float top = *std::max_element(back.rgb.begin(), back.rgb.end());
        QVERIFY2(top <= 1.0f, qPrintable(QString::number(top)));
        // The square's red, and an unclipped grey beside it, at the level
        // the file's BaselineExposure says (half-float precision).
        const float scale = float(std::exp2(baseline - 0.5));
        const std::size_t inSquare = (std::size_t(60) * kWidth + 70) * 3,
                          outside = (std::size_t(60) * kWidth + 20) * 3;
        QVERIFY2(std::fabs(back.rgb[inSquare] - square) < 2e-3,
                 qPrintable(QString::number(back.rgb[inSquare])));
        const float grey = std::min(1.0f, hdrfixtures::scene(20, 60));
        QVERIFY2(
            std::fabs(back.rgb[outside] * scale - grey) < 2e-3 * std::max(grey, 0.1f),
            qPrintable(QString::number(back.rgb[outside] * scale) + " against " + QString::number(grey)));
    }

    void memoryNeedCountsEveryFrame()
    {
        // Five 24 MP frames: 1.4 GB of frame RGB alone.
        QVERIFY(hdrdng::mergeBytes(5, 6000, 4000) > 1'440'000'000ull);
        QVERIFY(hdrdng::mergeBytes(5, 6000, 4000) > hdrdng::mergeBytes(2, 6000, 4000));
    }
};

QTEST_GUILESS_MAIN(TestHdrMergeDng)
#include "tst_hdrmergedng.moc"
