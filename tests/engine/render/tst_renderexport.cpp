// The full-resolution export: tiles that cut through every margin give the
// whole print, the real samples write files that exiftool accepts with their
// size, Exif and ICC profile, and a failed or cancelled export leaves no file.
#include "../EngineFixtures.h"
#include "engine/RenderEngineProbe.h"
#include "engine/render/Composition.h"
#include "engine/render/LayerWindow.h"
#include "io/ImageFileWriter.h"
#include "io/LinearDng.h"
#include "io/OutputResize.h"
#include "raw/RawFixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace enginetest;

namespace {

// Detail at every scale: a ramp, a fine checker and small bright lamps for
// the light effects to spread.
DecodedPicture detailedPicture(int w, int h)
{
    return pictureOf(w, h, [](int x, int y) {
        const float checker = ((x / 3 + y / 3) % 2) ? 0.05f : 0.0f;
        const bool lamp = (x % 157 < 4) && (y % 131 < 4);
        const float v = lamp ? 6.0f : 0.03f + 0.5f * float(x) / 1100.0f + checker;
        return std::array<float, 3>{v, v * (0.6f + 0.4f * float(y) / 700.0f), v * 0.8f};
    });
}

// A 16-bit PNG of linear light in sRGB code values, which the plain reader decodes.
bool writePicture(const QString &file, const DecodedPicture &p)
{
    QImage image(p.width, p.height, QImage::Format_RGBX64);
    for (int y = 0; y < p.height; ++y) {
        quint16 *line = reinterpret_cast<quint16 *>(image.scanLine(y));
        for (int x = 0; x < p.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double v =
                    std::clamp(double(p.pixels[(std::size_t(y) * p.width + x) * 4 + c]) / 6.0, 0.0, 1.0);
                v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
                line[x * 4 + c] = quint16(std::lround(v * 65535));
                line[x * 4 + 3] = 65535;
            }
    }
    return image.save(file, "PNG");
}

QImage readBack(const QString &file)
{
    return QImage(file).convertToFormat(QImage::Format_RGBA64);
}

// Largest difference of two 16-bit images in code values; -1 when their sizes differ.
int largestDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        const quint16 *p = reinterpret_cast<const quint16 *>(a.constScanLine(y));
        const quint16 *q = reinterpret_cast<const quint16 *>(b.constScanLine(y));
        for (int i = 0; i < a.width() * 4; ++i)
            largest = std::max(largest, std::abs(int(p[i]) - int(q[i])));
    }
    return largest;
}

// A weight of a layer's box at a pixel of the print: 0 outside the box.
float weightAt(const layerwindow::Weights &weights, int x, int y)
{
    if (!weights.box.contains(x, y))
        return 0;
    return weights.values[std::size_t(y - weights.box.y()) * std::size_t(weights.box.width()) +
                          std::size_t(x - weights.box.x())];
}

// A mask's weights over the whole print, sampled in doubles pixel by pixel
// (the general framing's road, kept apart from the table the box road uses).
std::vector<float> wholeWeights(RenderEngine &engine, const LocalMask &mask, QSize size)
{
    GeometryMap map(FrameGeometry{}, size.width(), size.height(), false);
    map.identity = false; // every pixel maps through the framing
    std::vector<float> weights;
    engine.maskWindow(weights, mask, map, size, PointD{0, 0}, PointD{1, 1}, nullptr, std::string(), 0);
    return weights;
}

struct ScopedEnv {
    QByteArray name;
    ScopedEnv(const char *n, const QByteArray &value) : name(n) { qputenv(n, value); }
    ~ScopedEnv() { qunsetenv(name.constData()); }
};

QString exiftool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("exiftool"), arguments);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// exiftool's warnings about a file, less the notes on the TIFF layout that the
// writer keeps on purpose (the Exif pixel dimensions, no GPS processing method).
QStringList validationProblems(const QString &file, bool tiff)
{
    const QStringList accepted = {"ExifImageWidth is not allowed in TIFF",
                                  "ExifImageHeight is not allowed in TIFF",
                                  "Missing required TIFF GPS tag 0x001b GPSProcessingMethod"};
    QStringList problems;
    const QString text = exiftool({"-validate", "-warning", "-error", "-a", "-s", file});
    if (!text.contains(QRegularExpression("Validate\\s*:")))
        problems << QStringLiteral("no validation from exiftool");
    for (const QString &line : text.split('\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1String("Warning")) && !line.startsWith(QLatin1String("Error")))
            continue;
        if (tiff &&
            std::any_of(accepted.begin(), accepted.end(), [&](const QString &a) { return line.contains(a); }))
            continue;
        problems << line;
    }
    return problems;
}

} // namespace

class RenderExportTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_picture;
    QString m_tallPicture;

    DecodeKey keyOf(const QString &file)
    {
        DecodeKey key;
        key.path = file;
        return key;
    }

    QString exportTiff(const Recipe &recipe, const QString &name, bool tiles, bool tall = false)
    {
        std::optional<ScopedEnv> forced, budget;
        if (tiles) {
            forced.emplace("HALVEX_EXPORT_TILES", "1");
            budget.emplace("HALVEX_GPU_BUDGET_MB", "600"); // a 1121-pixel box, 512-pixel tiles
        }
        RenderEngine engine(shippedFolders());
        ExportOptions options;
        options.format = 0;
        const QString target = m_dir.filePath(name);
        engine.exportTo(recipe, keyOf(tall ? m_tallPicture : m_picture), target, options);
        return target;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolate(m_dir.path());
        compute::prepare();
        m_picture = m_dir.filePath(QStringLiteral("detail.png"));
        QVERIFY(writePicture(m_picture, detailedPicture(1100, 700)));
        // Taller than a tile's box: the rows above a band go back to the system.
        m_tallPicture = m_dir.filePath(QStringLiteral("tall.png"));
        QVERIFY(writePicture(m_tallPicture, detailedPicture(600, 2300)));
    }

    void tiledExportEqualsWholeExport_data()
    {
        QTest::addColumn<Recipe>("recipe");
        QTest::addColumn<bool>("tall");
        Recipe film;
        QTest::newRow("film, grain") << film << false;
        // Wide light effects on the print and wide scatter, halation and
        // grain on the film: margins of over a hundred pixels, which the
        // 512-pixel tiles still cut through.
        Recipe effects = film;
        effects.effects = GlowLook{};
        effects.effects->bloom.size = 75;
        effects.effects->glow.enabled = true;
        effects.effects->glow.size = 75;
        effects.effects->halation.enabled = true;
        effects.effects->halation.size = 70;
        effects.halationEnabled = true;
        effects.scatterScale = 4;
        effects.grainScale = 4;
        QTest::newRow("film, bloom, glow, halation") << effects << false;
        Recipe turned = film;
        turned.frameGeometry.quarterTurns = 1;
        turned.frameGeometry.straighten = 4;
        turned.effects = effects.effects;
        turned.effects->bloom.size = 85; // reaches past the box's spare pixels
        QTest::newRow("film, turned and straightened") << turned << false;
        Recipe raw;
        raw.noFilm = true;
        raw.dehaze = 30;
        raw.colorMix.saturation[2] = 40;
        QTest::newRow("RAW Edit, dehaze, colour mixer") << raw << false;
        QTest::newRow("tall picture, bloom, glow, halation") << effects << true;
    }

    void tiledExportEqualsWholeExport()
    {
        QFETCH(Recipe, recipe);
        QFETCH(bool, tall);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_').replace(',', '_');
        const QImage whole = readBack(exportTiff(recipe, tag + "-whole.tif", false, tall));
        const QImage tiled = readBack(exportTiff(recipe, tag + "-tiled.tif", true, tall));
        QVERIFY(!whole.isNull());
        QVERIFY(whole.width() > 512 && whole.height() > 512); // the tiles cut it
        const int difference = largestDifference(whole, tiled);
        QVERIFY2(difference >= 0 && difference <= 257, qPrintable(QString::number(difference)));
    }

    // A JPEG takes the print's rows as the render finishes them, resized
    // first when it is smaller; its pixels are those of the whole print: the
    // PNG of the same export, compressed by Qt's writer at the same quality,
    // decodes to the same pixels.
    void jpegFromTheRenderEqualsTheWholePrint_data()
    {
        QTest::addColumn<bool>("noFilm");
        QTest::addColumn<bool>("tall");
        QTest::addColumn<int>("longEdge");
        QTest::newRow("film") << false << false << 0;
        QTest::newRow("RAW Edit, dithered, tall") << true << true << 0;
        QTest::newRow("film, smaller") << false << false << 500;
        QTest::newRow("RAW Edit, dithered, tall, smaller") << true << true << 1001;
    }
    void jpegFromTheRenderEqualsTheWholePrint()
    {
        QFETCH(bool, noFilm);
        QFETCH(bool, tall);
        QFETCH(int, longEdge);
        Recipe recipe;
        recipe.noFilm = noFilm;
        RenderEngine engine(shippedFolders());
        const DecodeKey key = keyOf(tall ? m_tallPicture : m_picture);
        ExportOptions options;
        options.longEdge = longEdge;
        options.format = 2;
        const QString png = m_dir.filePath(QStringLiteral("whole.png"));
        engine.exportTo(recipe, key, png, options);
        options.format = 1;
        const QString jpeg = m_dir.filePath(QStringLiteral("rows.jpg"));
        engine.exportTo(recipe, key, jpeg, options);

        QByteArray again;
        QBuffer buffer(&again);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(options.quality);
        QVERIFY(writer.write(QImage(png).convertToFormat(QImage::Format_RGB888)));
        const QImage expected = QImage::fromData(again).convertToFormat(QImage::Format_RGB888);
        const QImage written = QImage(jpeg).convertToFormat(QImage::Format_RGB888);
        QVERIFY(!written.isNull());
        QCOMPARE(written.size(), expected.size());
        if (longEdge > 0)
            QCOMPARE(std::max(written.width(), written.height()), longEdge);
        QVERIFY(written == expected);
        // The file names the road it took: a film, or none in RAW Edit.
        if (!QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty()) {
            const QString description = exiftool({"-s3", "-ImageDescription", jpeg}).trimmed();
            QVERIFY2(
                description.startsWith(noFilm ? "Digital development (RAW Edit)" : "Film: Kodak Portra 400"),
                qPrintable(description));
        }
    }

    // A mask's own look acts only where its mask does: a small oval's layer
    // is printed in the box its weights reach and blended there, and comes
    // out as the layer printed whole and blended over the whole print, to
    // float rounding (the box starts on a multiple of 64 pixels, so the
    // reduced glow's blocks line up with the whole print's).
    void layerLookActsInItsMasksBox()
    {
        Recipe recipe;
        LocalMask oval;
        oval.shape = LocalMask::Oval;
        oval.points = {{0.3, 0.4}, {0.36, 0.4}, {0.3, 0.48}};
        oval.look.saturation = 60;
        oval.look.clarity = 50;
        oval.look.effects = GlowLook{};
        oval.look.effects->bloom.enabled = false;
        oval.look.effects->glow.enabled = true;
        oval.look.effects->glow.size = 75; // a blur on a picture halved
        recipe.masks = {oval};
        const Recipe layer = composition::layerRecipe(recipe, oval);
        Recipe base = recipe;
        base.layerPass = 1;

        RenderEngine engine(shippedFolders());
        // A pass that keeps its print (nested, as a layered export's are):
        // the whole print's size and the box it printed stay in printed.
        exportpass::Print printed;
        const auto capture = [&](const Recipe &r, const LocalMask *mask, layerwindow::Weights *weights) {
            printed = exportpass::Print{};
            std::optional<exportpass::Layer> layer;
            if (mask)
                layer.emplace(exportpass::Layer{*mask, *weights});
            exportpass::Pass pass;
            pass.into = &printed;
            pass.layer = layer ? &*layer : nullptr;
            RenderEngineProbe::exportPass(engine, r, keyOf(m_picture), QString(), ExportOptions{}, pass);
            return std::vector<float>(printed.pixels.data(), printed.pixels.data() + printed.pixels.size());
        };
        const std::vector<float> wholeBase = capture(base, nullptr, nullptr);
        const std::vector<float> wholeLayer = capture(layer, nullptr, nullptr);
        const QSize size = printed.size;
        layerwindow::Weights boxWeights;
        const std::vector<float> boxed = capture(layer, &oval, &boxWeights);
        const QRect box = printed.box;
        const std::size_t W = std::size_t(size.width());
        // The oval's box, a small part of the print, holds every weight:
        // they are those of the whole print's plane there, and 0 around it.
        QCOMPARE(boxWeights.box, box);
        QVERIFY(!box.isEmpty() && box.width() * box.height() * 4 < size.width() * size.height());
        QCOMPARE(boxed.size(), std::size_t(box.width()) * std::size_t(box.height()) * 4);
        const std::vector<float> weights = wholeWeights(engine, oval, size);
        QCOMPARE(weights.size(), W * std::size_t(size.height()));
        for (std::size_t i = 0; i < weights.size(); ++i) {
            const float mine = weightAt(boxWeights, int(i % W), int(i / W));
            QVERIFY2(std::abs(mine - weights[i]) <= 1e-6f, qPrintable(QString::number(i)));
            if (weights[i] > 0)
                QVERIFY(box.contains(int(i % W), int(i / W)));
        }

        // The box printed alone is the whole layer print there.
        float worst = 0;
        for (int y = 0; y < box.height(); ++y)
            for (int x = 0; x < box.width() * 4; ++x)
                worst = std::max(
                    worst, std::abs(boxed[std::size_t(y) * std::size_t(box.width()) * 4 + std::size_t(x)] -
                                    wholeLayer[(std::size_t(box.y() + y) * W + std::size_t(box.x())) * 4 +
                                               std::size_t(x)]));
        QVERIFY2(worst <= 1e-5f, qPrintable(QString::number(worst)));

        // The layered export (nested, so that it leaves its print) is the
        // whole layer blended over the whole print by the weights.
        const std::vector<float> layered = capture(recipe, nullptr, nullptr);
        QCOMPARE(layered.size(), wholeBase.size());
        worst = 0;
        std::size_t changed = 0;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            const float w = std::min(weights[i], 1.0f);
            for (std::size_t c = 0; c < 3; ++c) {
                const float b = wholeBase[i * 4 + c];
                const float want = w > 0 ? b + (wholeLayer[i * 4 + c] - b) * w : b;
                worst = std::max(worst, std::abs(layered[i * 4 + c] - want));
                changed += std::abs(layered[i * 4 + c] - b) > 1e-3f ? 1 : 0;
            }
        }
        QVERIFY2(worst <= 1e-5f, qPrintable(QString::number(worst)));
        QVERIFY(changed > 1000);
    }

    // The passes of a layered export share one decode, the mending and the
    // base look's scene, and print each layer in its mask's box: the result
    // is still each layer's own recipe rendered whole, blended over the base
    // by its weights, in turn. Base spots and defringe give the shared steps
    // work; the looks change the steps after them or only the print.
    void layeredExportEqualsPassByPass_data()
    {
        QTest::addColumn<Recipe>("recipe");
        QTest::addColumn<bool>("tiles");
        QTest::addColumn<bool>("windowed");   // some layer's scene runs over its box alone
        QTest::addColumn<bool>("toneShared"); // the layers' local tone maps read one source
        Recipe film;
        film.spots = {Spot{0.4, 0.5, 0.05, 0.7, 0.3, "heal", 0.4, {}, true}};
        film.defringe.purpleAmount = 30;
        LocalMask oval;
        oval.shape = LocalMask::Oval;
        oval.points = {{0.3, 0.4}, {0.38, 0.4}, {0.3, 0.5}};
        LocalMask gradient;
        gradient.shape = LocalMask::Gradient;
        gradient.points = {{0.1, 0.1}, {0.9, 0.7}}; // reaches most of the print
        LocalMask corner = oval;
        corner.points = {{0.8, 0.2}, {0.86, 0.2}, {0.8, 0.3}};

        // Only the print changes: every layer takes the base's scene.
        Recipe printOnly = film;
        oval.look.curves = PrintCurves{};
        oval.look.curves->rgb = {{0, 0.05}, {0.5, 0.6}, {1, 1}};
        oval.look.colorMix.saturation[2] = 40;
        oval.look.colorGrade.shadows = {200, 40, 10};
        gradient.look.calibration.redHue = 30;
        gradient.look.basic.contrast = 30;
        gradient.look.saturation = 20;
        printOnly.masks = {oval, gradient};
        QTest::newRow("film: curves, colour mix, grade, calibration, basic tone")
            << printOnly << false << false << false;
        // A turned and straightened frame: the weights come through the
        // framing pixel by pixel, then are cut to their box.
        Recipe framed = printOnly;
        framed.frameGeometry.quarterTurns = 1;
        framed.frameGeometry.straighten = 3;
        QTest::newRow("film, turned and straightened") << framed << false << false << false;

        // Highlights and shadows start the local tone mapping in RAW Edit:
        // each such layer runs the scene from the shared mended picture,
        // over its box alone when every step acts pixel by pixel (the edge
        // clean-up does not).
        Recipe raw = printOnly;
        raw.noFilm = true;
        raw.defringe = Defringe{};
        LocalMask toned = oval;
        toned.look.basic.highlights = -60;
        toned.look.basic.shadows = 50;
        LocalMask same = corner;
        same.look.saturation = 30; // the base's scene again after a toned layer
        LocalMask wide = gradient;
        wide.look.basic.shadows = 40;
        raw.masks = {toned, same, wide};
        QTest::newRow("RAW Edit: highlights and shadows") << raw << false << true << true;
        Recipe rawDefringed = raw;
        rawDefringed.defringe = film.defringe;
        QTest::newRow("RAW Edit: highlights and shadows after the edge clean-up")
            << rawDefringed << false << false << false;

        Recipe detail = film;
        LocalMask clear = corner;
        clear.look.clarity = 50;
        clear.look.edges.edgeHalo = 40;
        clear.look.edges.edgeColor = 40;
        detail.masks = {clear, oval};
        QTest::newRow("film: clarity and edges") << detail << false << false << false;
        // The plan's tiles (512 pixels) cut a layer's box as they cut the
        // whole print: this oval's box is wider than a tile.
        Recipe tiled = raw;
        LocalMask large = toned;
        large.points = {{0.5, 0.5}, {0.76, 0.5}, {0.5, 0.62}};
        tiled.masks.push_back(large);
        QTest::newRow("RAW Edit in tiles") << tiled << true << true << true;
        // The base's own highlights map its whole picture from the same
        // source as the layers' boxes.
        Recipe toneBase = raw;
        toneBase.digital.highlights = -30;
        QTest::newRow("RAW Edit: the base's highlights too") << toneBase << false << true << true;
    }

    void layeredExportEqualsPassByPass()
    {
        QFETCH(Recipe, recipe);
        QFETCH(bool, tiles);
        QFETCH(bool, windowed);
        QFETCH(bool, toneShared);
        std::optional<ScopedEnv> forced, budget;
        if (tiles) {
            forced.emplace("HALVEX_EXPORT_TILES", "1");
            budget.emplace("HALVEX_GPU_BUDGET_MB", "300"); // 256-pixel tiles
        }
        RenderEngine engine(shippedFolders());
        ExportState &state = RenderEngineProbe::exporter(engine);
        // A pass that keeps its print (nested, as a layered export's are):
        // the whole print's size and the box it printed stay in printed.
        exportpass::Print printed;
        const auto capture = [&](const Recipe &r, const LocalMask *mask, layerwindow::Weights *weights) {
            printed = exportpass::Print{};
            std::optional<exportpass::Layer> layer;
            if (mask)
                layer.emplace(exportpass::Layer{*mask, *weights});
            exportpass::Pass pass;
            pass.into = &printed;
            pass.layer = layer ? &*layer : nullptr;
            RenderEngineProbe::exportPass(engine, r, keyOf(m_picture), QString(), ExportOptions{}, pass);
            return std::vector<float>(printed.pixels.data(), printed.pixels.data() + printed.pixels.size());
        };
        Recipe base = recipe;
        base.layerPass = 1;
        // Pass by pass, each decoding for itself.
        std::vector<float> want = capture(base, nullptr, nullptr);
        const std::size_t n = want.size() / 4;
        int boxed = 0, widest = 0;
        for (const LocalMask &mask : recipe.masks) {
            const Recipe layer = composition::layerRecipe(recipe, mask);
            const std::vector<float> whole = capture(layer, nullptr, nullptr);
            layerwindow::Weights weights;
            capture(layer, &mask, &weights);
            boxed += printed.box.size() != printed.size ? 1 : 0;
            widest = std::max(widest, printed.box.size() != printed.size ? printed.box.width() : 0);
            QCOMPARE(whole.size(), want.size());
            QCOMPARE(weights.print, printed.size);
            QVERIFY(QRect(QPoint(0, 0), printed.size).contains(weights.box));
            const std::size_t W = std::size_t(printed.size.width());
            for (std::size_t i = 0; i < n; ++i) {
                const float w = std::min(weightAt(weights, int(i % W), int(i / W)), 1.0f);
                if (w > 0)
                    for (std::size_t c = 0; c < 3; ++c)
                        want[i * 4 + c] += (whole[i * 4 + c] - want[i * 4 + c]) * w;
            }
        }
        QVERIFY(boxed > 0); // some layer took the box road
        if (tiles)
            QVERIFY2(widest > 512, qPrintable(QString::number(widest)));

        const int decodes = state.exportDecodes, windows = state.exportWindowedLayers,
                  sources = state.exportToneSources;
        const std::vector<float> layered = capture(recipe, nullptr, nullptr);
        QCOMPARE(state.exportDecodes, decodes + 1);
        QCOMPARE(state.exportWindowedLayers > windows, windowed);
        QCOMPARE(state.exportToneSources, sources + (toneShared ? 1 : 0));
        QCOMPARE(layered.size(), want.size());
        float worst = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(layered[i * 4 + c] - want[i * 4 + c]));
        QVERIFY2(worst <= 1e-5f, qPrintable(QString::number(worst)));
    }

    // A file whose layers read nothing of the base's scene is printed layers
    // first, each kept in its box, and the base last, its rows blended with
    // the layers as they are made: the file is the blended print that a
    // nested layered pass leaves, written whole, row by row (JPEG) and
    // resized row by row. A layer printed whole midway blends the boxes kept
    // before it over the base's print first.
    void layersFirstFileIsTheBlendedPrint_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("longEdge");
        QTest::addColumn<bool>("wideLayer");
        QTest::newRow("TIFF, boxes") << 0 << 0 << false;
        QTest::newRow("JPEG in rows, boxes") << 1 << 0 << false;
        QTest::newRow("JPEG resized in rows, boxes") << 1 << 700 << false;
        QTest::newRow("TIFF, a layer printed whole between boxes") << 0 << 0 << true;
    }
    void layersFirstFileIsTheBlendedPrint()
    {
        QFETCH(int, format);
        QFETCH(int, longEdge);
        QFETCH(bool, wideLayer);
        Recipe recipe;
        recipe.noFilm = true;
        LocalMask toned;
        toned.shape = LocalMask::Oval;
        toned.points = {{0.3, 0.4}, {0.38, 0.4}, {0.3, 0.5}};
        toned.look.basic.highlights = -60;
        toned.look.basic.shadows = 50;
        toned.look.saturation = 40;
        LocalMask corner = toned;
        corner.points = {{0.8, 0.2}, {0.86, 0.2}, {0.8, 0.3}};
        corner.look.basic.highlights = -30;
        corner.look.saturation = -50;
        LocalMask wide;
        wide.shape = LocalMask::Gradient;
        wide.points = {{0.1, 0.1}, {0.9, 0.7}};
        wide.look.basic.shadows = 40;
        recipe.masks =
            wideLayer ? std::vector<LocalMask>{toned, wide, corner} : std::vector<LocalMask>{toned, corner};

        RenderEngine engine(shippedFolders());
        exportpass::Print blended;
        exportpass::Pass kept;
        kept.into = &blended;
        RenderEngineProbe::exportPass(engine, recipe, keyOf(m_picture), QString(), ExportOptions{}, kept);
        QCOMPARE(blended.box, QRect(QPoint(0, 0), blended.size));
        QSize size = blended.size;
        if (longEdge > 0)
            resizeToLongSide(blended.pixels, size, longEdge);
        for (float &v : blended.pixels)
            v = std::max(0.0f, v);
        const QString suffix = format == 0 ? QStringLiteral(".tif") : QStringLiteral(".jpg");
        const QString expected = m_dir.filePath(QStringLiteral("blended") + suffix);
        ExportOptions options;
        options.format = format;
        options.longEdge = longEdge;
        writeImageFile(blended.pixels, size.width(), size.height(), expected, format, recipe.outputColorSpace,
                       colorSpaceNamed(recipe.outputColorSpace), ExifInfo{}, options.quality, recipe.noFilm);

        const QString file = m_dir.filePath(QStringLiteral("layers") + suffix);
        const int decodes = RenderEngineProbe::exporter(engine).exportDecodes;
        engine.exportTo(recipe, keyOf(m_picture), file, options);
        QCOMPARE(RenderEngineProbe::exporter(engine).exportDecodes, decodes + 1);
        const QImage written = readBack(file), want = readBack(expected);
        QCOMPARE(largestDifference(written, want), 0);
        // The layers are in it: the print without them differs in their boxes.
        Recipe plain = recipe;
        plain.masks.clear();
        const QString without = m_dir.filePath(QStringLiteral("plain") + suffix);
        engine.exportTo(plain, keyOf(m_picture), without, options);
        QVERIFY(largestDifference(written, readBack(without)) > 1000);
    }

    void lookAmountZeroWritesTheNeutralPrint()
    {
        Recipe film;
        film.intensity = 0;
        const QImage none = readBack(exportTiff(film, "none.tif", false));
        const QImage neutral =
            readBack(exportTiff(composition::neutralRecipeFor(film), "neutral.tif", false));
        QCOMPARE(largestDifference(none, neutral), 0);
    }

    void failedWriteLeavesNoFile()
    {
        RenderEngine engine(shippedFolders());
        const QString target = m_dir.filePath(QStringLiteral("missing/folder/out.jpg"));
        try {
            engine.exportTo(Recipe{}, keyOf(m_picture), target, ExportOptions{});
            QFAIL("the export wrote into a missing folder");
        } catch (const std::runtime_error &e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY2(text.startsWith(QStringLiteral("cannot write ") + target + ": "), qPrintable(text));
        }
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("missing"))));
    }

    void cancelledExportKeepsTheOldFile()
    {
        const QString target = m_dir.filePath(QStringLiteral("kept.jpg"));
        {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("an older file");
        }
        RenderEngine engine(shippedFolders());
        RenderEngineProbe::exporter(engine).exportCancel = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 engine.exportTo(Recipe{}, keyOf(m_picture), target, ExportOptions{}));
        try {
            engine.exportTo(Recipe{}, keyOf(m_picture), target, ExportOptions{});
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("the export was cancelled"));
        }
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("an older file"));
        QCOMPARE(QDir(m_dir.path()).entryList({"kept.jpg*"}, QDir::Files).size(), 1);
    }

    void dngExportReadsBackThroughOurReader()
    {
        // A linear DNG as the derived-file jobs write it (three linear samples
        // in the Rec.2020 decode space, XYZ to that space as its matrix),
        // decoded again by the engine's own RAW road.
        const int w = 96, h = 64;
        std::vector<float> samples(std::size_t(w) * h * 3);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float *p = samples.data() + (std::size_t(y) * w + x) * 3;
                p[0] = 0.02f + 0.6f * float(x) / float(w);
                p[1] = 0.05f + 0.4f * float(y) / float(h);
                p[2] = 0.1f + 0.2f * float(x + y) / float(w + h);
            }
        DngInfo dng;
        dng.colorMatrix = {1.7166512f, -0.3556708f, -0.2533663f, -0.6666844f, 1.6164812f,
                           0.0157685f, 0.0176399f,  -0.0427706f, 0.9421031f};
        dng.cameraModel = QStringLiteral("Halvex Test");
        ExifInfo exif;
        exif.make = QStringLiteral("Halvex");
        exif.model = QStringLiteral("Test");
        exif.iso = 400;
        exif.exposureTime = 1.0 / 250;
        const QString file = m_dir.filePath(QStringLiteral("derived.dng"));
        writeLinearDng(samples, w, h, dng, exif, file);

        RenderEngine engine(shippedFolders());
        DecodeKey key = keyOf(file);
        key.whiteBalance = "as-shot";
        key.noiseReduction = false;
        key.lensCorrection = false;
        const DecodedPicture back = engine.decode(key);
        QCOMPARE(back.width, w);
        QCOMPARE(back.height, h);
        QCOMPARE(QString::fromStdString(back.mosaic.make), QStringLiteral("Halvex"));
        QCOMPARE(QString::fromStdString(back.mosaic.model), QStringLiteral("Test"));
        QCOMPARE(back.mosaic.iso, 400.0f);
        QVERIFY(std::fabs(back.mosaic.shutter - 1.0f / 250) < 1e-6f);
        // Smooth ramps come back in their space, to the precision of half
        // floats and of the matrices' round trip, away from the two outer
        // rows and columns, which the decode's border handling moves by a few
        // per cent.
        const int c = std::max(1, int(back.channels));
        QVERIFY(c >= 3);
        double largest = 0;
        for (int y = 2; y < h - 2; ++y)
            for (int x = 2; x < w - 2; ++x)
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                    const double was = samples[i * 3 + k], is = back.pixels[i * std::size_t(c) + k];
                    largest = std::max(largest, std::fabs(is - was) / (was + 0.01));
                }
        QVERIFY2(largest < 0.02, qPrintable(QString::number(largest)));
    }

    void realSamplesWriteValidFiles()
    {
        REQUIRE_REAL_SAMPLES();
        const QString folder = fixtures::samplesFolder();
        if (QStandardPaths::findExecutable(QStringLiteral("exiftool")).isEmpty())
            QSKIP("exiftool is not installed");
        // The CPU road prints large pictures in tiles within this budget.
        const ScopedEnv budget("HALVEX_GPU_BUDGET_MB", "2048");
        int exported = 0;
        for (const QString &name :
             QDir(folder).entryList({"*.dng", "*.nef", "*.gpr"}, QDir::Files, QDir::Name)) {
            RenderEngine engine(shippedFolders());
            const DecodeKey key = keyOf(QDir(folder).filePath(name));
            QSize size;
            try {
                const DecodedPicture picture = engine.decode(key);
                size = QSize(picture.width, picture.height);
            } catch (const std::runtime_error &) {
                QVERIFY2(name.endsWith(".gpr"), qPrintable(name)); // our readers refuse only this one
                continue;
            }
            for (const int format : {1, 0}) {
                ExportOptions options;
                options.format = format;
                const QString target =
                    m_dir.filePath(QFileInfo(name).completeBaseName() + (format == 1 ? ".jpg" : ".tif"));
                engine.exportTo(Recipe{}, key, target, options);
                QVERIFY2(validationProblems(target, format == 0).isEmpty(),
                         qPrintable(target + "\n" + validationProblems(target, format == 0).join("\n")));
                const QString facts =
                    exiftool({"-s", "-ImageWidth", "-ImageHeight", "-Orientation#", "-Software",
                              "-ImageDescription", "-Make", "-ProfileDescription", target});
                QVERIFY2(facts.contains(
                             QRegularExpression(QStringLiteral("ImageWidth\\s*: %1\\n").arg(size.width()))),
                         qPrintable(target + "\n" + facts));
                QVERIFY2(facts.contains(
                             QRegularExpression(QStringLiteral("ImageHeight\\s*: %1\\n").arg(size.height()))),
                         qPrintable(target + "\n" + facts));
                QVERIFY2(!facts.contains(QRegularExpression("Orientation\\s*: [2-8]")), qPrintable(facts));
                QVERIFY2(facts.contains(QRegularExpression("Software\\s*: Halvex 0\\.11\\.8")),
                         qPrintable(facts));
                QVERIFY2(facts.contains(QRegularExpression("ImageDescription\\s*: Film: Kodak Portra 400")),
                         qPrintable(facts));
                QVERIFY2(facts.contains(QRegularExpression("Make\\s*: \\S")), qPrintable(facts));
                QVERIFY2(facts.contains(QRegularExpression("ProfileDescription\\s*: \\S")),
                         qPrintable(facts));
                ++exported;
            }
        }
        QVERIFY(exported >= 4);
    }
};

QTEST_MAIN(RenderExportTest)
#include "tst_renderexport.moc"
