// The renderer's tone drag: the picture texture rewritten on the device from
// two source images and a gain grid, against a CPU reference of the gain.
#include "FilmPassSupport.h"
#include "film/gpu/FilmRenderer.h"
#include "platform/ComputeDevice.h"

#include <QtTest>

#include <memory>
#include <stdexcept>

namespace {

// Lets the tests into the renderer: the using-declarations make inherited members public, so a
// test can inspect the stored base and grid and set pictureIntact by hand.
class DragRenderer : public FilmRenderer {
public:
    DragRenderer(QRhi *rhi) : FilmRenderer(rhi, 0) {}
    using FilmRenderer::dragBase;
    using FilmRenderer::dragGrid;
    using FilmRenderer::pictureIntact;

    // What the picture texture holds now.
    std::vector<float> picture()
    {
        reset();
        trim();
        // The readback must be filled by the time run() returns, since the next statement decodes
        // it at once.
        QByteArray readback;
        FilmGraph::run({{pictureTexture, &readback}});
        return readFloats(readback, pictureTexture);
    }
};

Image auxImage(QSize size)
{
    Image aux = seededImage(size, 4, 0, 1);
    // i steps over whole pixels, so i / 4 is the pixel index. Channel 0 is stretched from 0..1 to
    // -2..2. Pixels 0, 7, 14 and so on get a negative ratio, which dragReference turns into factor
    // 1. Channels 2 and 3 keep their seeded values; the reference doesn't read them.
    for (std::size_t i = 0; i < aux.pixels.size(); i += 4) {
        aux.pixels[i] = aux.pixels[i] * 4 - 2;                                   // where the curve is read
        aux.pixels[i + 1] = (i / 4) % 7 == 0 ? -1.0f : aux.pixels[i + 1] * 2.0f; // gain ratio, or keep
    }
    return aux;
}

Image gridImage(QSize size, uint32_t seed)
{
    Image grid = seededImage(size, seed, 0, 1);
    // The channels are slope, offset, lower limit and upper limit of the change. Seeds in 0..1 put
    // the limits in -1.5..-0.5 and 0.5..1.5, so lower stays below upper, as std::clamp requires,
    // and blending between cells keeps that order.
    for (std::size_t i = 0; i < grid.pixels.size(); i += 4) {
        grid.pixels[i] = grid.pixels[i] * 2 - 0.5f;
        grid.pixels[i + 1] = grid.pixels[i + 1] - 0.5f;
        grid.pixels[i + 2] = grid.pixels[i + 2] - 1.5f;
        grid.pixels[i + 3] = grid.pixels[i + 3] + 0.5f;
    }
    return grid;
}

// The gain of one pixel: the grid read bilinearly between cell centres.
Image dragReference(const Image &base, const Image &aux, const Image &grid, float amount)
{
    const QSize size = base.size;
    // Finds the two cells around a pixel centre and the fraction between them. With 3 cells over
    // 29 pixels, pixel 14 gives 14.5 * 3 / 29 - 0.5 = 1, the middle cell's centre. Pixel 0 gives
    // -0.45 and is clamped to 0, so the outer cells hold their value out to the edge.
    auto axis = [](int pixel, int cells, int pixels, int &i, int &i1, float &f) {
        const float v =
            std::clamp((float(pixel) + 0.5f) * float(cells) / float(pixels) - 0.5f, 0.0f, float(cells - 1));
        // Capping i at cells - 2 keeps a neighbour to the right: pixel 28 of 29 over 3 cells
        // clamps to v = 2 and becomes i = 1, f = 1. A single cell leaves i = i1 = 0 and f = 0.
        i = std::min(int(v), std::max(0, cells - 2));
        f = cells > 1 ? v - float(i) : 0;
        i1 = std::min(i + 1, cells - 1);
    };
    return Image::map(size, [&](int x, int y) {
        int i, i1, j, j1;
        float fx, fy;
        axis(x, grid.size.width(), size.width(), i, i1, fx);
        axis(y, grid.size.height(), size.height(), j, j1, fy);
        float cell[4];
        // Each channel is blended on its own before the four are combined, so the limits vary
        // across the picture just as slope and offset do.
        for (int k = 0; k < 4; ++k) {
            const auto g = [&](int a, int b) { return grid.at(a, b)[std::size_t(k)]; };
            const float top = g(i, j) + (g(i1, j) - g(i, j)) * fx;
            const float bottom = g(i, j1) + (g(i1, j1) - g(i, j1)) * fx;
            cell[k] = top + (bottom - top) * fy;
        }
        const Rgba a = aux.at(x, y), b = base.at(x, y);
        const float change = std::clamp(cell[0] * (a[0] + amount) + cell[1], cell[2], cell[3]);
        // The change counts in stops: change 1 with ratio 1.5 gives factor 3. A ratio of 0 still
        // ends at 0.05, not at black. Alpha is passed on without the factor.
        const float f = a[1] >= 0 ? std::clamp(std::exp2(change) * a[1], 0.05f, 20.0f) : 1.0f;
        return Rgba{b[0] * f, b[1] * f, b[2] * f, b[3]};
    });
}

} // namespace

class ToneDragTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { rhi.reset(); }
    void dragMatchesReference_data();
    void dragMatchesReference();
    void nothingToDragFrom();
    void newPictureSizeReleasesTheSources();

private:
    // Owns the device. Renderers take the raw pointer, so they must be gone before
    // cleanupTestCase() resets it; as locals of the test functions they are.
    compute::RhiPtr rhi;
};

void ToneDragTest::initTestCase()
{
    compute::prepare();
    rhi = compute::requireComputeRhi();
}

void ToneDragTest::dragMatchesReference_data()
{
    QTest::addColumn<QSize>("gridSize");
    QTest::addColumn<float>("amount");
    QTest::newRow("grid of one cell") << QSize(1, 1) << 0.4f;
    QTest::newRow("3 x 2 grid") << QSize(3, 2) << -0.6f;
    QTest::newRow("grid finer than the picture's edge") << QSize(7, 5) << 1.3f;
}

void ToneDragTest::dragMatchesReference()
{
    QFETCH(QSize, gridSize);
    QFETCH(float, amount);
    const QSize size(29, 18);
    // The scene differs from the base, so a match with the reference shows that the drag
    // multiplies the base and not the picture set here.
    const Image scene = seededImage(size, 2, 0, 1);
    const Image base = seededImage(size, 3, 0, 2);
    const Image aux = auxImage(size);
    const Image grid = gridImage(gridSize, 9);

    DragRenderer renderer(rhi.get());
    renderer.setPicture(scene.pixels.data(), size.width(), size.height(), 0);
    renderer.setToneDragSources(base.pixels.data(), aux.pixels.data(), size.width(), size.height());
    renderer.pictureIntact = true;
    // A first drag, then a second: the second starts from the sources again.
    QVERIFY(renderer.dragTone(grid.pixels.data(), gridSize.width(), gridSize.height(), amount + 0.8f));
    QVERIFY(renderer.dragTone(grid.pixels.data(), gridSize.width(), gridSize.height(), amount));
    // The flag was raised by hand above, so false here means that a drag cleared it.
    QVERIFY(!renderer.pictureIntact);
    QVERIFY(sameImage(renderer.picture(), dragReference(base, aux, grid, amount), 2e-5f));

    // Another grid size replaces the grid alone.
    const Image other = gridImage(QSize(2, 2), 10);
    // The sources aren't set again, so the base and aux given earlier must still serve.
    QVERIFY(renderer.dragTone(other.pixels.data(), 2, 2, amount));
    QCOMPARE(renderer.dragGrid->size(), QSize(2, 2));
    QVERIFY(sameImage(renderer.picture(), dragReference(base, aux, other, amount), 2e-5f));
}

void ToneDragTest::nothingToDragFrom()
{
    const QSize size(16, 8);
    const Image scene = seededImage(size, 5, 0, 1);
    const Image grid = gridImage(QSize(1, 1), 3);
    DragRenderer renderer(rhi.get());
    // No picture yet: sources are ignored and a drag does nothing.
    renderer.setToneDragSources(scene.pixels.data(), scene.pixels.data(), size.width(), size.height());
    QVERIFY(!renderer.dragBase);
    QVERIFY(!renderer.dragTone(grid.pixels.data(), 1, 1, 0.5f));

    renderer.setPicture(scene.pixels.data(), size.width(), size.height(), 0);
    renderer.pictureIntact = true;
    QVERIFY(!renderer.dragTone(grid.pixels.data(), 1, 1, 0.5f)); // before any sources
    // Sources of another size are not taken.
    const Image small = seededImage(QSize(8, 8), 6, 0, 1);
    // Only the width differs from the picture's 16 x 8, and that must be enough to refuse them.
    renderer.setToneDragSources(small.pixels.data(), small.pixels.data(), 8, 8);
    QVERIFY(!renderer.dragTone(grid.pixels.data(), 1, 1, 0.5f));
    // The temporary aux image lives until the end of this statement, so its pointer is valid only
    // during the call.
    renderer.setToneDragSources(scene.pixels.data(), auxImage(size).pixels.data(), size.width(),
                                size.height());
    // The sources fit now, so the grid's size is the only reason left to refuse.
    QVERIFY(!renderer.dragTone(grid.pixels.data(), 0, 1, 0.5f)); // an empty grid
    QVERIFY(!renderer.dragTone(grid.pixels.data(), 1, -2, 0.5f));
    QVERIFY(renderer.pictureIntact);
    // Compared without a tolerance: the refused drags must have left the texture exactly as set.
    QCOMPARE(renderer.picture(), scene.pixels);
}

void ToneDragTest::newPictureSizeReleasesTheSources()
{
    const QSize size(16, 8);
    const Image scene = seededImage(size, 7, 0, 1);
    const Image aux = auxImage(size);
    const Image grid = gridImage(QSize(2, 1), 8);
    DragRenderer renderer(rhi.get());
    renderer.setPicture(scene.pixels.data(), size.width(), size.height(), 0);
    renderer.setToneDragSources(scene.pixels.data(), aux.pixels.data(), size.width(), size.height());
    // This drag has to succeed, or the refusal further down would prove nothing about releasing
    // the sources.
    QVERIFY(renderer.dragTone(grid.pixels.data(), 2, 1, 0.1f));

    const Image larger = seededImage(QSize(20, 9), 8, 0, 1);
    renderer.setPicture(larger.pixels.data(), 20, 9, 0);
    QVERIFY(!renderer.dragBase);
    QVERIFY(!renderer.dragTone(grid.pixels.data(), 2, 1, 0.1f));
    QCOMPARE(renderer.picture(), larger.pixels);
}

QTEST_MAIN(ToneDragTest)
#include "tst_tonedrag.moc"
