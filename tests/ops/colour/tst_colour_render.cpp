// Calibration and grading through the film renderer on the compute device
// (lavapipe here): a red patch turns, dark greys go magenta, white stays, and
// a neutral recipe renders bit for bit as the default one.
#include "../../film/FilmTestData.h"
#include "../../film/RenderSetup.h"
#include "film/FilmPack.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ComputeDevice.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int kWidth = 48, kHeight = 16;
// Three patches of 16 x 16: saturated red, dark grey, far past white.
constexpr int kRed = 0, kDark = 1, kWhite = 2;

std::vector<float> scene()
{
    const float patch[3][3] = {{0.30f, 0.02f, 0.02f}, {0.012f, 0.012f, 0.012f}, {30, 30, 30}};
    std::vector<float> rgba(std::size_t(kWidth) * kHeight * 4, 1.0f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                rgba[(std::size_t(y) * kWidth + std::size_t(x)) * 4 + std::size_t(c)] = patch[x / 16][c];
    return rgba;
}

using Rgb = std::array<int, 3>;

struct Edit {
    const char *name;
    void (*apply)(Recipe &);
    int patch;
    bool (*moved)(const Rgb &before, const Rgb &after);
    bool keepsWhite;
};

const Edit edits[] = {
    {"red hue turns the red patch", [](Recipe &r) { r.calibration.redHue = 100; }, kRed,
     [](const Rgb &b, const Rgb &a) { return a[1] > b[1] + 4 && a[2] < b[2]; }, false},
    // Magenta: red and blue rise against green, by more than the grey's own cast.
    {"shadows tint goes magenta", [](Recipe &r) { r.calibration.shadowsTint = 100; }, kDark,
     [](const Rgb &b, const Rgb &a) {
         return a[0] - a[1] > b[0] - b[1] + 3 && a[2] - a[1] > b[2] - b[1] + 3;
     },
     true},
    {"blue shadows wheel",
     [](Recipe &r) {
         r.colorGrade.shadows = {240, 100, 0};
     },
     kDark, [](const Rgb &b, const Rgb &a) { return a[2] - a[0] > b[2] - b[0] + 3; }, true},
};

} // namespace

class ColourRenderTest : public QObject {
    Q_OBJECT
    compute::RhiPtr rhi;
    std::unique_ptr<FilmPack> pack;

    std::vector<std::uint8_t> render(const Recipe &recipe)
    {
        const FilmSetup setup = filmtest::renderSetup(*pack, recipe, kWidth, kHeight, "COLOUR.dng");
        FilmRenderer renderer(rhi.get(), 0);
        const std::vector<float> picture = scene();
        renderer.setPicture(picture.data(), kWidth, kHeight, 0);
        renderer.prepare(setup);
        std::vector<std::uint8_t> display;
        renderer.run(&display, nullptr, nullptr);
        return display;
    }
    static Rgb patchOf(const std::vector<std::uint8_t> &display, int patch)
    {
        const std::size_t i = (std::size_t(8) * kWidth + std::size_t(patch * 16 + 8)) * 4;
        return {display[i], display[i + 1], display[i + 2]};
    }

private slots:
    void initTestCase()
    {
        compute::prepare();
        rhi = compute::requireComputeRhi();
        pack = std::make_unique<FilmPack>(filmtest::shippedPacks());
    }
    void cleanupTestCase() { rhi.reset(); }

    void roads_data()
    {
        QTest::addColumn<bool>("digital");
        QTest::newRow("film road") << false;
        QTest::newRow("digital road") << true;
    }

    // Wheels that only change balance and blending grade nothing: the setup
    // and the render are the default's, bit for bit.
    void neutralRendersAsBefore_data() { roads_data(); }
    void neutralRendersAsBefore()
    {
        QFETCH(bool, digital);
        Recipe plain;
        plain.noFilm = digital;
        Recipe neutral = plain;
        neutral.colorGrade.balance = 40;
        neutral.colorGrade.blending = 10;
        neutral.colorGrade.midtones.hue = 120;
        QVERIFY(render(plain) == render(neutral));
    }

    // One edit against the plain recipe, on both roads: the patch it aims at
    // moves the promised way, and where asked, white is left as it was.
    void editMovesItsPatch_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<bool>("digital");
        for (int i = 0; i < int(std::size(edits)); ++i)
            for (const bool digital : {false, true})
                QTest::addRow("%s, %s", edits[i].name, digital ? "digital road" : "film road")
                    << i << digital;
    }
    void editMovesItsPatch()
    {
        QFETCH(int, edit);
        QFETCH(bool, digital);
        const Edit &e = edits[edit];
        Recipe plain;
        plain.noFilm = digital;
        Recipe edited = plain;
        e.apply(edited);
        const auto a = render(plain), b = render(edited);
        const Rgb before = patchOf(a, e.patch), after = patchOf(b, e.patch);
        QVERIFY2(e.moved(before, after), qPrintable(QStringLiteral("%1 %2 %3 -> %4 %5 %6")
                                                        .arg(before[0])
                                                        .arg(before[1])
                                                        .arg(before[2])
                                                        .arg(after[0])
                                                        .arg(after[1])
                                                        .arg(after[2])));
        if (e.keepsWhite)
            QCOMPARE(patchOf(b, kWhite), patchOf(a, kWhite));
    }
};

QTEST_MAIN(ColourRenderTest)
#include "tst_colour_render.moc"
