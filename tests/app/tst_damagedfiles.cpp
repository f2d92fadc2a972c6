// Pictures with damaged samples, colour tags or heaps, exported by the program
// itself: each either develops close to its sound original, with a line
// saying what was put in place of the damage, or is refused with the damage
// named; none turns black or sits for ever.
#include "ProgramRun.h"
#include "RealSamples.h"
#include "raw/DngWriter.h"
#include "tiff/TiffFile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

// A named namespace: the tests of this folder are compiled together.
namespace damagedfiles {

using programrun::Finished;

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// A TIFF file's bytes with the means to rewrite them where its directories
// say: the tags' values and the raw image's strips.
class TiffPatch {
public:
    explicit TiffPatch(QByteArray bytes)
        : m_bytes(std::move(bytes)),
          m_file(reinterpret_cast<const uint8_t *>(m_bytes.constData()), size_t(m_bytes.size()))
    {
    }
    const QByteArray &bytes() const { return m_bytes; }

    // The first entry of the tag, raw image directory first.
    const tiff::TiffFile::Entry *entry(uint16_t tag) const
    {
        if (const tiff::TiffFile::Directory *raw = tiff::rawDirectory(m_file); raw && raw->count(tag))
            return &raw->at(tag);
        for (const tiff::TiffFile::Directory &d : m_file.directories())
            if (d.count(tag))
                return &d.at(tag);
        return nullptr;
    }

    void put32(uint64_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes[qsizetype(at) + i] = char(v >> (m_file.littleEndian() ? 8 * i : 24 - 8 * i));
    }
    void put16(uint64_t at, uint16_t v)
    {
        m_bytes[qsizetype(at)] = char(m_file.littleEndian() ? v : v >> 8);
        m_bytes[qsizetype(at) + 1] = char(m_file.littleEndian() ? v >> 8 : v);
    }

    // The tag's rationals from `first` on, as numerator and denominator pairs.
    bool setRationals(uint16_t tag, const std::vector<std::array<uint32_t, 2>> &values, size_t first = 0)
    {
        const tiff::TiffFile::Entry *e = entry(tag);
        if (!e || (e->type != 5 && e->type != 10) || first + values.size() > e->count)
            return false;
        for (size_t i = 0; i < values.size(); ++i) {
            put32(e->position + (first + i) * 8, values[i][0]);
            put32(e->position + (first + i) * 8 + 4, values[i][1]);
        }
        return true;
    }
    bool setType(uint16_t tag, uint16_t type)
    {
        const tiff::TiffFile::Entry *e = entry(tag);
        return e && (put16(e->field - 6, type), true);
    }
    bool setCount(uint16_t tag, uint32_t count)
    {
        const tiff::TiffFile::Entry *e = entry(tag);
        return e && (put32(e->field - 4, count), true);
    }

    // Each half-float sample of the raw image's rows [top, bottom) set to `half`.
    bool fillRows(int top, int bottom, uint16_t half)
    {
        const tiff::TiffFile::Directory *raw = tiff::rawDirectory(m_file);
        if (!raw || m_file.integer(*raw, 339, 0) != 3 || m_file.integer(*raw, 258, 0) != 16)
            return false;
        const uint64_t width = m_file.integer(*raw, 256, 0), perStrip = m_file.integer(*raw, 278, 0);
        const std::vector<uint64_t> strips = m_file.integers(*raw, 273);
        const uint64_t rowBytes = width * 3 * 2;
        for (int y = top; y < bottom; ++y) {
            const uint64_t strip = uint64_t(y) / perStrip;
            if (strip >= strips.size())
                return false;
            const uint64_t at = strips[strip] + (uint64_t(y) % perStrip) * rowBytes;
            for (uint64_t i = 0; i < rowBytes; i += 2)
                put16(at + i, half);
        }
        return true;
    }
    // The rows of the raw image and of each strip.
    std::pair<int, int> rows() const
    {
        const tiff::TiffFile::Directory *raw = tiff::rawDirectory(m_file);
        return raw ? std::pair{int(m_file.integer(*raw, 257, 0)), int(m_file.integer(*raw, 278, 0))}
                   : std::pair{0, 0};
    }

private:
    QByteArray m_bytes;
    tiff::TiffFile m_file;
};

using Patch = std::function<bool(TiffPatch &)>;
using Rgb = std::array<double, 3>;

Rgb meanOf(const QImage &image, int top, int bottom)
{
    Rgb sum{};
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum[0] += qRed(p);
            sum[1] += qGreen(p);
            sum[2] += qBlue(p);
        }
    const double n = double(image.width()) * std::max(1, bottom - top);
    return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// The share of pixels of rows [top, bottom) darker than 8 of 255 in every channel.
double blackShare(const QImage &image, int top, int bottom)
{
    qint64 black = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            black += std::max({qRed(p), qGreen(p), qBlue(p)}) < 8;
        }
    return double(black) / (double(image.width()) * std::max(1, bottom - top));
}

QString rgbText(const Rgb &v)
{
    return QStringLiteral("(%1,%2,%3)").arg(qRound(v[0])).arg(qRound(v[1])).arg(qRound(v[2]));
}

bool closeTo(const Rgb &a, const Rgb &b, double levels)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[size_t(c)] - b[size_t(c)]) > levels)
            return false;
    return true;
}

// A linear picture of floats in the camera's RGB: a grey ramp above
// coloured squares, no preview.
DngFixture floatScene(int w, int h)
{
    DngFixture fixture;
    fixture.kind = DngFixture::Kind::LinearFloat;
    fixture.width = w;
    fixture.height = h;
    fixture.preview = false;
    fixture.white = 1;
    fixture.colorMatrix =
        MatrixRows<double>{0.6461, -0.1164, -0.0857, -0.3825, 1.1597, 0.2534, -0.0416, 0.154, 0.6039};
    fixture.asShotNeutral = std::array<double, 3>{0.45, 1.0, 0.62};
    fixture.floats.resize(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A grey ramp beside coloured squares, in the camera's RGB.
            const float level = 0.02f + 0.9f * float(x) / float(w);
            const int square = (x / 32 + y / 32) % 4;
            const float tint[4][3] = {{1, 1, 1}, {1.6f, 0.7f, 0.5f}, {0.5f, 1.2f, 0.6f}, {0.6f, 0.8f, 1.7f}};
            const float neutral[3] = {0.45f, 1.0f, 0.62f};
            for (int c = 0; c < 3; ++c)
                fixture.floats[(std::size_t(y) * w + std::size_t(x)) * 3 + std::size_t(c)] =
                    std::min(0.95f, level * neutral[c] * tint[y < 96 ? 0 : square][c]);
        }
    return fixture;
}

// The export's light outside rows [top, bottom) and the two rows beside
// them, in linear sRGB (all of it for an empty band above the picture).
double lightOutside(const QImage &image, int top = -2, int bottom = -2)
{
    const auto linear = [](double v) {
        v /= 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        if (y >= top - 2 && y < bottom + 2)
            continue;
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += linear(qRed(p)) + linear(qGreen(p)) + linear(qBlue(p));
        }
    }
    return sum;
}

// The share of pixels outside rows [top, bottom) and the two rows beside
// them that differ between a and b by more than 8 levels in any channel.
double movedOutside(const QImage &a, const QImage &b, int top, int bottom)
{
    qint64 moved = 0, count = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        if (y >= top - 2 && y < bottom + 2)
            continue;
        for (int x = 0; x < std::min(a.width(), b.width()); ++x, ++count) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            moved += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                               std::abs(qBlue(p) - qBlue(q))}) > 8;
        }
    }
    return count ? double(moved) / double(count) : 1.0;
}

constexpr uint16_t kHalfNan = 0x7e00, kHalfInf = 0x7c00, kHalfMinusInf = 0xfc00, kHalfLargest = 0x7bff;

class TestDamagedFiles : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    Finished run(const QStringList &arguments, const QMap<QString, QString> &env = {})
    {
        programrun::Options options;
        options.env = env;
        return programrun::run(dir.path(), arguments, options);
    }

    // The picture exported to PNG by the program; a null image when it refused.
    QImage exported(const QString &file, Finished *finished = nullptr)
    {
        const QString out = path(QFileInfo(file).completeBaseName() + ".png");
        QFile::remove(out);
        const Finished f = run({file, "--export", out});
        if (finished)
            *finished = f;
        return f.code == 0 ? QImage(out).convertToFormat(QImage::Format_RGB32) : QImage();
    }

    // The sound samples' exports, made once.
    QMap<QString, QImage> soundExports, daylightExports;
    QImage cleanBracket; // the HDR merge's export, for the bands
    QImage soundExport(const QString &source)
    {
        if (!soundExports.contains(source))
            soundExports.insert(source, exported(source));
        return soundExports.value(source);
    }

    // A copy of `source` in the test's folder with `patch` applied, under a
    // name of its own: copies of one size written within a second would
    // otherwise look like one file to the program's caches.
    int copies = 0;
    QString patched(const QString &source, const QString &name, const Patch &patch)
    {
        TiffPatch bytes(readAll(source));
        const QString target = path(QString::number(++copies) + "-" + name);
        if (!patch(bytes) || !writeAll(target, bytes.bytes()))
            return {};
        return target;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        REQUIRE_REAL_SAMPLES();
        // A derived DNG: the HDR merge of the LG's synthetic bracket, half floats in two strips.
        QVERIFY(QFile::copy(realsamples::path("lg-h815-lossy-linear.dng"), path("bracket.dng")));
        const Finished merged = run({"--hdr-merge", "0", "bracket.dng"}, {{"HALVEX_TEST_HDR_SYNTH", "1"}});
        QVERIFY2(merged.code == 0 && QFileInfo::exists(path("bracket-HDR.dng")), qPrintable(merged.err));
    }

    // Samples that are not numbers, infinite or at the half float's largest
    // value hold nothing of the picture: they read as the sound samples
    // above and below them, so the damaged rows are neither black nor
    // white, and the rest of the picture keeps its light.
    void nonFiniteSamples_data()
    {
        QTest::addColumn<int>("rows"); // 0: the middle row; 1: the first strip; 2: the last strip
        QTest::addColumn<uint16_t>("half");
        QTest::newRow("NaN row") << 0 << kHalfNan;
        QTest::newRow("NaN strip") << 2 << kHalfNan;
        QTest::newRow("NaN in most of the picture") << 1 << kHalfNan;
        QTest::newRow("+inf strip") << 2 << kHalfInf;
        QTest::newRow("-inf strip") << 2 << kHalfMinusInf;
        QTest::newRow("largest finite strip") << 2 << kHalfLargest;
        QTest::newRow("largest finite in most of the picture") << 1 << kHalfLargest;
    }
    void nonFiniteSamples()
    {
        QFETCH(int, rows);
        QFETCH(uint16_t, half);
        const QString source = path("bracket-HDR.dng");
        const auto [height, perStrip] = TiffPatch(readAll(source)).rows();
        QVERIFY(height > perStrip && perStrip > 0);
        const int top = rows == 0 ? height / 2 : rows == 1 ? 0 : perStrip;
        const int bottom = rows == 0 ? top + 1 : rows == 1 ? perStrip : height;
        const QString file =
            patched(source, "samples.dng", [&](TiffPatch &t) { return t.fillRows(top, bottom, half); });
        QVERIFY(!file.isEmpty());

        Finished f;
        const QImage image = exported(file, &f);
        QVERIFY2(!image.isNull(), qPrintable(f.err));
        QCOMPARE(image.height(), height);
        // The sound rows, but for two beside the damage that the filters
        // reach: nothing black (the sound picture has no black pixel).
        const double blackAbove = blackShare(image, 0, std::max(0, top - 2)),
                     blackBelow = blackShare(image, std::min(height, bottom + 2), height);
        QVERIFY2(blackAbove < 0.01 && blackBelow < 0.01,
                 qPrintable(QStringLiteral("black above %1, below %2").arg(blackAbove).arg(blackBelow)));
        const Rgb damaged = meanOf(image, top, bottom);
        QVERIFY2(std::max({damaged[0], damaged[1], damaged[2]}) > 8 &&
                     std::min({damaged[0], damaged[1], damaged[2]}) < 200,
                 qPrintable(rgbText(damaged)));
    }

    // A band of samples at +inf or the half float's largest value leaves
    // the rest of the picture as it was: outside the band (and the two rows
    // beside it the filters reach) the export's level equals the clean
    // file's within 0.03 EV.
    void nonFiniteBandLeavesTheRest_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<uint16_t>("half");
        QTest::newRow("+inf, 1 row") << 1 << kHalfInf;
        QTest::newRow("+inf, 1 % of the rows") << -100 << kHalfInf;
        QTest::newRow("+inf, 9 % of the rows") << -11 << kHalfInf;
        QTest::newRow("largest finite, 1 row") << 1 << kHalfLargest;
    }
    void nonFiniteBandLeavesTheRest()
    {
        QFETCH(int, rows);
        QFETCH(uint16_t, half);
        const QString source = path("bracket-HDR.dng");
        const int height = TiffPatch(readAll(source)).rows().first;
        const int band = rows > 0 ? rows : std::max(1, height / -rows);
        const int top = height / 2 - band / 2, bottom = top + band;
        const QString file =
            patched(source, "band.dng", [&](TiffPatch &t) { return t.fillRows(top, bottom, half); });
        QVERIFY(!file.isEmpty());
        // The clean file's export, made once for every row.
        if (cleanBracket.isNull()) {
            const QString clean = patched(source, "clean.dng", [](TiffPatch &) { return true; });
            QVERIFY(!clean.isEmpty());
            cleanBracket = exported(clean);
        }
        const QImage &sound = cleanBracket;
        Finished f;
        const QImage image = exported(file, &f);
        QVERIFY2(!image.isNull() && !sound.isNull(), qPrintable(f.err));
        const double ev = std::log2(lightOutside(image, top, bottom) / lightOutside(sound, top, bottom));
        const double moved = movedOutside(image, sound, top, bottom);
        QVERIFY2(std::abs(ev) <= 0.03 && moved <= 0.01,
                 qPrintable(QStringLiteral("the rest moved %1 EV, %2 % of its pixels by more than 8 levels")
                                .arg(ev)
                                .arg(100 * moved)));
    }

    // The same band in single floats and in tiles, in a file with a preview
    // that the development is matched to: the rest keeps its light.
    void nonFiniteBandInEveryFloatForm_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("tile");
        QTest::addColumn<float>("value");
        QTest::newRow("single strips, +inf") << 32 << 0 << std::numeric_limits<float>::infinity();
        QTest::newRow("single tiles, largest") << 32 << 64 << std::numeric_limits<float>::max();
        QTest::newRow("half tiles, +inf") << 16 << 64 << std::numeric_limits<float>::infinity();
    }
    void nonFiniteBandInEveryFloatForm()
    {
        QFETCH(int, bits);
        QFETCH(int, tile);
        QFETCH(float, value);
        const int w = 256, h = 192, top = 88, bottom = 106;
        DngFixture fixture = floatScene(w, h);
        fixture.preview = true;
        fixture.bitsPerSample = bits;
        fixture.tileWidth = fixture.tileHeight = tile;
        const QString name = QStringLiteral("band-%1-%2").arg(bits).arg(tile);
        QVERIFY(writeAll(path(name + "-clean.dng"), fixture.bytes()));
        for (int y = top; y < bottom; ++y)
            for (int i = 0; i < w * 3; ++i)
                fixture.floats[std::size_t(y) * w * 3 + std::size_t(i)] = value;
        QVERIFY(writeAll(path(name + "-band.dng"), fixture.bytes()));
        Finished f;
        const QImage image = exported(path(name + "-band.dng"), &f),
                     sound = exported(path(name + "-clean.dng"));
        QVERIFY2(!image.isNull() && !sound.isNull(), qPrintable(f.err));
        const double ev = std::log2(lightOutside(image, top, bottom) / lightOutside(sound, top, bottom));
        QVERIFY2(std::abs(ev) <= 0.03, qPrintable(QStringLiteral("the rest moved %1 EV").arg(ev)));
    }

    void damagedAsShotNeutral_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("damage");
        const QString canon = realsamples::path("canon-eos-550d-magiclantern-colorchart.dng");
        const QString derived = path("bracket-HDR.dng");
        const char *names[] = {"zero",     "NaN",  "a single value", "negative",
                               "huge red", "+inf", "tiny red",       "green under 0.05 of blue"};
        for (int damage = 0; damage < 8; ++damage)
            QTest::addRow("550D, %s", names[damage]) << canon << damage;
        QTest::addRow("derived, %s", names[4]) << derived << 4;
        QTest::addRow("derived, %s", names[6]) << derived << 6;
    }
    void damagedAsShotNeutral()
    {
        QFETCH(QString, file);
        QFETCH(int, damage);
        const QString copy = patched(file, "neutral.dng", [&](TiffPatch &t) {
            using Rationals = std::vector<std::array<uint32_t, 2>>;
            switch (damage) {
            case 0:
                return t.setRationals(50728, Rationals(3, {0, 1}));
            case 1:
                return t.setRationals(50728, Rationals(3, {0, 0}));
            case 2:
                return t.setCount(50728, 1);
            case 3:
                return t.setType(50728, 10) && t.setRationals(50728, Rationals(3, {uint32_t(-1), 1}));
            case 4:
                return t.setRationals(50728, {{4294967295u, 1}});
            case 5:
                return t.setRationals(50728, Rationals(3, {1, 0}));
            case 7:
                return t.setRationals(50728, {{1, 1}, {1, 100}, {1462, 1000}});
            default:
                return t.setRationals(50728, {{1, 4294967295u}});
            }
        });
        QVERIFY(!copy.isEmpty());
        Finished f;
        const QImage image = exported(copy, &f);
        QVERIFY2(!image.isNull(), qPrintable(f.err));
        QVERIFY2(f.err.contains(QFileInfo(copy).fileName() +
                                ": its as-shot white balance (AsShotNeutral) is damaged: \"As shot\" "
                                "uses the camera's daylight white\n"),
                 qPrintable(f.err));
        // The colour of the sound file under daylight: its red and blue to green.
        if (!daylightExports.contains(file)) {
            // A copy: the export keeps its white balance in an edits file
            // beside the picture, never beside the shared sample.
            const QString sound = patched(file, "sound.dng", [](TiffPatch &) { return true; });
            QVERIFY(!sound.isEmpty());
            const QString out = path("daylight.png");
            const Finished d = run({sound, "--white-balance", "Daylight", "--export", out});
            QVERIFY2(d.code == 0, qPrintable(d.err));
            daylightExports.insert(file, QImage(out).convertToFormat(QImage::Format_RGB32));
        }
        const QImage &daylight = daylightExports[file];
        // Nothing of the damage is left: each channel's share of the picture
        // as under daylight, to 0.005 (a level in 200), and its light to
        // 0.03 EV.
        const Rgb got = meanOf(image, 0, image.height()), want = meanOf(daylight, 0, daylight.height());
        const double gotSum = got[0] + got[1] + got[2], wantSum = want[0] + want[1] + want[2];
        const double ev = std::log2(lightOutside(image) / lightOutside(daylight));
        const QString seen = rgbText(got) + " against " + rgbText(want) + " under daylight, " +
                             QString::number(ev, 'f', 3) + " EV";
        for (int c = 0; c < 3; ++c)
            QVERIFY2(std::abs(got[std::size_t(c)] / gotSum - want[std::size_t(c)] / wantSum) <= 0.005,
                     qPrintable(seen));
        QVERIFY2(std::abs(ev) <= 0.03, qPrintable(seen));
    }

    // A damaged ColorMatrix1: beside a sound ColorMatrix2 (the GoPro's, for
    // D50) the picture develops from that one as from the sound file; alone
    // (the 550D's) the file is refused with the damage named.
    void damagedColourMatrix_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<int>("damage"); // 0: zero; 1: first value 1/0; 2: every value 0/0
        QTest::addColumn<bool>("refused");
        const QString gopro = "gopro-hero6-vc5.gpr", canon = "canon-eos-550d-magiclantern-colorchart.dng";
        QTest::newRow("GoPro, zero") << gopro << 0 << false;
        QTest::newRow("550D, zero") << canon << 0 << true;
        QTest::newRow("550D, 1/0") << canon << 1 << true;
        QTest::newRow("550D, 0/0") << canon << 2 << true;
    }
    void damagedColourMatrix()
    {
        QFETCH(QString, sample);
        QFETCH(int, damage);
        QFETCH(bool, refused);
        const QString source = realsamples::path(sample);
        const QString file = patched(source, "matrix." + QFileInfo(sample).suffix(), [&](TiffPatch &t) {
            if (damage == 1)
                return t.setRationals(50721, {{1, 0}});
            return t.setRationals(50721, std::vector<std::array<uint32_t, 2>>(9, {0, damage == 0 ? 1u : 0u}));
        });
        QVERIFY(!file.isEmpty());
        Finished f;
        const QImage image = exported(file, &f);
        if (refused) {
            QCOMPARE(f.code, 1);
            QVERIFY2(f.err.contains("the file's color matrix is damaged") &&
                         !f.err.contains("does not know the camera"),
                     qPrintable(f.err));
            return;
        }
        QVERIFY2(!image.isNull(), qPrintable(f.err));
        const QImage sound = soundExport(source);
        QVERIFY(!sound.isNull());
        const Rgb got = meanOf(image, 0, image.height()), want = meanOf(sound, 0, sound.height());
        QVERIFY2(closeTo(got, want, 3), qPrintable(rgbText(got) + " against " + rgbText(want)));
    }

    // A heap of nested heaps appended to a CRW: the camera's names are given
    // up within the walk's budget and the picture still exports.
    // One linear picture written as half or single floats, in strips or in
    // tiles, without a preview: the four files hold one picture (half
    // floats round it by at most 2^-11 of a value, a tenth of a level after
    // the export's 8 bits), and the four exports show it alike.
    void floatFormsExportAlike()
    {
        const int w = 256, h = 192;
        DngFixture fixture = floatScene(w, h);
        struct Form {
            const char *name;
            int bits;
            int tile;
        };
        const Form forms[] = {{"half-strips", 16, 0},
                              {"half-tiles", 16, 64},
                              {"single-strips", 32, 0},
                              {"single-tiles", 32, 64}};
        QList<QImage> images;
        for (const Form &form : forms) {
            fixture.bitsPerSample = form.bits;
            fixture.tileWidth = fixture.tileHeight = form.tile;
            const QString file = path(QStringLiteral("form-%1.dng").arg(form.name));
            QVERIFY(writeAll(file, fixture.bytes()));
            Finished f;
            images.append(exported(file, &f));
            QVERIFY2(!images.last().isNull(), qPrintable(f.err));
        }
        const Rgb want = meanOf(images[3], 0, h);
        for (int i = 0; i < 3; ++i) {
            const Rgb got = meanOf(images[i], 0, h);
            QVERIFY2(
                closeTo(got, want, 1.0),
                qPrintable(
                    QStringLiteral("%1: %2 against %3").arg(forms[i].name, rgbText(got), rgbText(want))));
        }
    }

    void nestedCrwHeapsExport()
    {
        QByteArray crw = readAll(realsamples::path("canon-eos-d30.crw"));
        QVERIFY(crw.size() > 1000);
        const auto u32 = [&](qsizetype at) {
            const auto *p = reinterpret_cast<const uint8_t *>(crw.constData() + at);
            return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        };
        const auto append32 = [](QByteArray &b, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                b.append(char(v >> (8 * i)));
        };
        const auto append16 = [](QByteArray &b, uint16_t v) { b.append(char(v)).append(char(v >> 8)); };
        const uint32_t rootStart = u32(2);
        const qsizetype rootTable = rootStart + u32(crw.size() - 4);
        const QByteArray rootPointer = crw.right(4);
        const uint32_t heapAt = uint32_t(crw.size()) - rootStart;
        // 1,024 heaps sharing one table that lists them all.
        constexpr uint32_t fan = 1024, tableBytes = 2 + fan * 10;
        QByteArray heap;
        append16(heap, fan);
        for (uint32_t j = 0; j < fan; ++j) {
            append16(heap, 0x300a);
            append32(heap, tableBytes + 4 * (fan - j));
            append32(heap, 0);
        }
        for (uint32_t j = 0; j <= fan; ++j)
            append32(heap, 0);
        bool replaced = false;
        for (qsizetype e = rootTable + 2; e + 10 <= crw.size() && !replaced; e += 10)
            if (uint8_t(crw[e]) == 0x07 && uint8_t(crw[e + 1]) == 0x20) { // the thumbnail's entry
                QByteArray entry;
                append16(entry, 0x300a);
                append32(entry, uint32_t(heap.size()));
                append32(entry, heapAt);
                crw.replace(e, 10, entry);
                replaced = true;
            }
        QVERIFY(replaced);
        QVERIFY(writeAll(path("nested.crw"), crw + heap + rootPointer));

        Finished f;
        const QImage image = exported(path("nested.crw"), &f);
        QVERIFY2(!image.isNull(), qPrintable(f.err));
        QVERIFY(blackShare(image, 0, image.height()) < 0.5);
    }
};

} // namespace damagedfiles

QTEST_GUILESS_MAIN(damagedfiles::TestDamagedFiles)
#include "tst_damagedfiles.moc"
