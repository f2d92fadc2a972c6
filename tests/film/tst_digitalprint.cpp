// The digital road's print kernel on the device against a CPU reference of
// every step, for each tone model and the tone controls, and its worked
// numbers.
#include "DigitalPrintReference.h"
#include "FilmPassSupport.h"
#include "GraphHarness.h"
#include "film/FilmSetup.h"
#include "platform/ComputeDevice.h"

#include <QtGui/private/qrhi_p.h>
#include <QtTest>

#include <memory>

namespace {

class PrintHarness : public GraphHarness {
public:
    using GraphHarness::GraphHarness;
};

// Oklab's LMS for linear sRGB primaries, as columns, and the inverse.
void setOklabMatrices(DigitalUniforms &u)
{
    u.gamutRGBToLMS0 = {0.4122214708f, 0.2119034982f, 0.0883024619f, 0};
    u.gamutRGBToLMS1 = {0.5363325363f, 0.6806995451f, 0.2817188376f, 0};
    u.gamutRGBToLMS2 = {0.0514459929f, 0.1073969566f, 0.6299787005f, 0};
    u.gamutLMSToRGB0 = {4.0767416621f, -1.2684380046f, -0.0041960863f, 0};
    u.gamutLMSToRGB1 = {-3.3077115913f, 2.6097574011f, -0.7034186147f, 0};
    u.gamutLMSToRGB2 = {0.2309699292f, -0.3413193965f, 1.7076147010f, 0};
}

DigitalUniforms neutral()
{
    DigitalUniforms u;
    u.workingToOutput0 = u.balance0 = {1, 0, 0, 0};
    u.workingToOutput1 = u.balance1 = {0, 1, 0, 0};
    u.workingToOutput2 = u.balance2 = {0, 0, 1, 0};
    u.tone.x = 1;
    u.gamut = {0.95f, 1.0f, 1.6f, 0};
    u.tone3 = {0, 0.5f, 0, 0};
    setOklabMatrices(u);
    return u;
}

void setKnots(DigitalUniforms &u, float power, float lastInput)
{
    float4 *rows[] = {&u.mapper, &u.spline0, &u.spline1, &u.spline2, &u.spline3};
    for (int i = 0; i < 19; ++i) {
        float4 &row = *rows[i / 4];
        const float k = std::pow(float(i) / 18.0f, power);
        (i % 4 == 0 ? row.x : i % 4 == 1 ? row.y : i % 4 == 2 ? row.z : row.w) = k;
    }
    u.spline3.w = lastInput;
}

DigitalUniforms caseUniforms(const QByteArray &name)
{
    DigitalUniforms u = neutral();
    if (name == "sigmoid") {
        u.flags.z = 1;
        u.mapper = {1.4f, 1.1f, 0.02f, 0.25f};
    } else if (name == "filmic") {
        u.flags.z = 2;
        u.mapper = {0.18f, -7.0f, 12.0f, 2.2f};
        u.spline0 = {0.0f, 0.6f, 0.3f, 0.1f};
        u.spline1 = {-0.05f, 0.1f, 0.7f, 0.2f};
        u.spline2 = {-0.02f, 0.01f, 0.05f, 0.9f};
        u.spline3 = {0.3f, 0.7f, 0.0f, 1.0f};
    } else if (name == "film-like with highlights") {
        u.flags.z = 3;
        u.tone = {1.3f, 0.4f, 0, 0};
        u.tone3.w = 0.5f;
        u.tone5.w = 0.3f;
    } else if (name == "camera-matched") {
        u.flags.z = 4;
        setKnots(u, 0.9f, 1.1f);
        u.tone4 = {0, 0, 1, 0};
    } else if (name == "camera-matched, pure2, kept gain, hue fixes") {
        u.flags.z = 4;
        setKnots(u, 0.85f, 1.2f);
        u.tone4 = {0.3f, 0, 0.5f, 1};
        u.hueFixOn.x = 1;
        for (int i = 0; i < 192; ++i) {
            const int part = i % 3;
            const float wave = std::sin(float(i) * 0.7f);
            const float v = part == 0 ? 1 + 0.2f * wave : part == 1 ? 0.1f * wave : 1 + 0.1f * wave;
            float4 &slot = u.hueFix[std::size_t(i / 4)];
            (i % 4 == 0 ? slot.x : i % 4 == 1 ? slot.y : i % 4 == 2 ? slot.z : slot.w) = v;
        }
    } else if (name == "pure, its own contrast and highlights") {
        u.flags = {0, 0, 5, 1};
        u.tone = {2.5f, 0.3f, 0, 0};
        u.tone5.w = 0.5f;
        u.tone3.z = 0.2f;
    } else if (name == "pure2, highlights held back") {
        u.flags = {0, 0, 5, 1};
        u.tone = {0.9f, -0.5f, 0, 0};
        u.tone3.w = 0.8f;
        u.tone4.w = 1;
    } else if (name.startsWith("tone controls down")) {
        u.flags.x = 1;
        u.tone = {1.2f, 0.3f, 0.7f, -0.4f};
        u.tone2 = {-0.4f, -0.2f, 0.3f, 0.5f};
        u.tone3 = {30, 0.7f, -0.3f, 0.4f};
        u.tone4 = {0.4f, 2.5f, 1, 0};
        u.tone5 = {1.2f, -0.5f, 0.3f, 0};
    } else if (name == "tone controls up, film-like") {
        u.flags.z = 3;
        u.tone = {1.0f, -0.3f, 0.2f, 0.5f};
        u.tone2 = {0.5f, 0.1f, -0.3f, 0};
        u.tone3 = {-40, 0.3f, 0.25f, 0};
        u.tone4 = {-0.5f, 0, 1, 0};
        u.tone5 = {-1.0f, 0.4f, -0.4f, 0};
    } else if (name == "wide scene") {
        u.tone5.x = -1.5f;
    } else if (name == "gamut compression") {
        u.flags.y = 1;
        // Rec. 2020 to sRGB: saturated scene colours leave the output gamut.
        u.workingToOutput0 = {1.6605f, -0.1246f, -0.0182f, 0};
        u.workingToOutput1 = {-0.5876f, 1.1329f, -0.1006f, 0};
        u.workingToOutput2 = {-0.0728f, -0.0083f, 1.1187f, 0};
    } else if (name == "balance, no gamut compression") {
        u.balance0 = {1.2f, 0.05f, 0, 0};
        u.balance1 = {0, 0.9f, 0, 0};
        u.balance2 = {0.02f, 0, 1.1f, 0};
        u.workingToOutput0 = {2.5f, -0.6f, 0, 0};
        u.workingToOutput1 = {0, 2.0f, 0, 0};
        u.workingToOutput2 = {0, 0, 2.2f, 0};
    }
    return u;
}

Image exposureImage(QSize size)
{
    Image in = seededImage(size, 41, 0, 2.5f);
    in.set(0, 0, {0.18f, 0.18f, 0.18f, 1});
    in.set(1, 0, {0, 0, 0, 1});
    in.set(2, 0, {5.0f, 0.2f, 0.01f, 1});
    in.set(3, 0, {0.02f, 0.6f, 0.05f, 1});
    in.set(4, 0, {0.1f, 0.12f, 3.0f, 1});
    in.set(5, 0, {-0.3f, 0.4f, 0.2f, 1});
    in.set(6, 0, {40, 35, 30, 1});
    in.set(7, 0, {0.5f, 0.25f, 0.08f, 1}); // an orange
    return in;
}

} // namespace

class DigitalPrintTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { rhi.reset(); }
    void init() { failOnHazardWarnings(); }
    void matchesReference_data();
    void matchesReference();
    void neutralKeepsMidGrey();

private:
    std::vector<float> render(const DigitalUniforms &u, const Image &in, const Shape &shape,
                              const Image &map);
    std::unique_ptr<QRhi> rhi;
};

void DigitalPrintTest::initTestCase()
{
    compute::prepare();
    rhi = compute::requireComputeRhi();
}

std::vector<float> DigitalPrintTest::render(const DigitalUniforms &u, const Image &in, const Shape &shape,
                                            const Image &map)
{
    PrintHarness graph(rhi.get());
    graph.size = in.size;
    graph.reset();
    compute::Image *exposure = graph.picture(in.pixels, in.size, false);
    compute::Image *dodgeBurn = graph.picture(map.pixels, map.size, false);
    compute::Image *dst = graph.texture(compute::PixelFormat::RGBA32F, in.size, true);
    graph.dispatch("digital_print",
                   {graph.sampled(0, exposure), compute::imageStore(1, dst),
                    compute::sampledImage(2, dodgeBurn, compute::Filter::Linear),
                    graph.ubuf(3, graph.uniformsOf(u)), graph.ubuf(4, graph.uniformsOf(shape))});
    return graph.runAndRead(dst);
}

void DigitalPrintTest::matchesReference_data()
{
    QTest::addColumn<bool>("shaped");
    for (const char *name :
         {"default curve", "sigmoid", "filmic", "film-like with highlights", "camera-matched",
          "camera-matched, pure2, kept gain, hue fixes", "pure, its own contrast and highlights",
          "pure2, highlights held back", "tone controls up, film-like", "wide scene", "gamut compression",
          "balance, no gamut compression"})
        QTest::newRow(name) << false;
    QTest::newRow("tone controls down, with the map") << false;
    QTest::newRow("tone controls down, with a shaped map") << true;
}

void DigitalPrintTest::matchesReference()
{
    QFETCH(bool, shaped);
    const QByteArray name = QTest::currentDataTag();
    const DigitalUniforms u = caseUniforms(name);
    const QSize size(24, 16);
    const Image in = exposureImage(size);
    // A gentle map: exposure change across, paper grade down.
    const QSize mapSize(5, 4);
    const Image map = Image::map(mapSize, [](int x, int y) {
        return Rgba{0.15f * float(x), -0.5f + 0.3f * float(y), 0, 0};
    });
    Shape shape;
    if (shaped) {
        shape.shaped.x = 1;
        shape.columns = {0.8f, 0.1f, -0.05f, 0.9f};
        shape.offsetSize = {1.5f, -0.5f, 26.0f, 17.0f};
    }

    const std::vector<float> out = render(u, in, shape, map);
    const digitalref::Print print(u);
    const Image want = Image::map(size, [&](int x, int y) {
        float dbx = 0, dby = 0;
        if (u.flags.x != 0) {
            const float ox = float(x) + 0.5f, oy = float(y) + 0.5f;
            float uvx = ox / float(size.width()), uvy = oy / float(size.height());
            if (shaped) {
                uvx = (shape.columns.x * ox + shape.columns.z * oy + shape.offsetSize.x) / shape.offsetSize.z;
                uvy = (shape.columns.y * ox + shape.columns.w * oy + shape.offsetSize.y) / shape.offsetSize.w;
            }
            // Bilinear between texel centres, edges clamped.
            const float tx = uvx * float(mapSize.width()) - 0.5f, ty = uvy * float(mapSize.height()) - 0.5f;
            const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
            const float fx = tx - float(x0), fy = ty - float(y0);
            for (int c = 0; c < 2; ++c) {
                const auto v = [&](int i, int j) { return map.at(i, j)[std::size_t(c)]; };
                const float top = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * fx;
                const float bottom = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * fx;
                (c == 0 ? dbx : dby) = top + (bottom - top) * fy;
            }
        }
        const Rgba e = in.at(x, y);
        const digitalref::V3 o = print({e[0], e[1], e[2]}, dbx, dby);
        return Rgba{o[0], o[1], o[2], 1};
    });
    QVERIFY(sameImage(out, want, 2e-3f));
    for (float v : out)
        QVERIFY(std::isfinite(v) && v >= 0);
    if (name == "gamut compression") {
        for (std::size_t i = 0; i < out.size(); ++i)
            QVERIFY2(out[i] <= 1.0f + 1e-4f, qPrintable(QString::number(out[i])));
    }
    if (name == "balance, no gamut compression")
        QVERIFY(*std::max_element(out.begin(), out.end()) > 1.2f); // outside 0..1 passes through
}

void DigitalPrintTest::neutralKeepsMidGrey()
{
    Image in(QSize(2, 1));
    in.set(0, 0, {0.18f, 0.18f, 0.18f, 1});
    in.set(1, 0, {0.36f, 0.18f, 0.09f, 1});
    const std::vector<float> out = render(neutral(), in, Shape{}, Image(QSize(1, 1)));
    for (int c = 0; c < 3; ++c)
        QVERIFY2(std::abs(out[std::size_t(c)] - 0.18f) < 1e-5f,
                 qPrintable(QString::number(out[std::size_t(c)])));
    QCOMPARE(out[3], 1.0f);
    // A colour keeps its order of channels.
    QVERIFY(out[4] > out[5] && out[5] > out[6]);
}

QTEST_MAIN(DigitalPrintTest)
#include "tst_digitalprint.moc"
