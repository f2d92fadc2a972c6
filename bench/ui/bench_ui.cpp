// Control widgets: the panel refresh (every row set on each change), single
// paints at device pixel ratio 2 (a 60 Hz drag leaves 16 ms a frame) and the
// colour wheel's image.

#include "recipe/CurveMath.h"
#include "ui/ColorWheel.h"
#include "ui/CurvesEditor.h"
#include "ui/HistogramView.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Three channels of 256 counts, one after another: channel c starts at index c * 256. The sine
// keeps each count between 100 and 1900, so the conversion to unsigned never meets a negative
// number, and adding c shifts the wave so that the channels differ.
QList<quint32> smoothCounts()
{
    QList<quint32> counts(768);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            counts[c * 256 + i] = quint32(1000 + 900 * std::sin(i * 0.05 + c));
    return counts;
}

// Times repeated paints of one unchanged widget. The caller sets the size first, because the image
// is made from it once, before the loop: a 300 x 44 row gives 600 x 88 pixels.
void paintOnce(benchmark::State &state, QWidget &widget)
{
    QImage image(widget.size() * 2, QImage::Format_ARGB32_Premultiplied);
    // Makes the painter scale by 2, so the widget fills the doubled image instead of its top left
    // quarter.
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        widget.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// Measures setValue when each row already holds the value it is given. The panel is never shown or
// rendered, so no painting is counted.
void setUnchangedValues(benchmark::State &state)
{
    QWidget panel;
    auto *layout = new QVBoxLayout(&panel);
    std::vector<ParamSlider *> rows;
    for (int i = 0; i < 100; ++i) {
        // The panel is the parent and deletes the rows when it goes; the vector only borrows them.
        rows.push_back(new ParamSlider(QStringLiteral("Row %1").arg(i), -100, 100, 0, 0, QString(), &panel));
        layout->addWidget(rows.back());
        // The same values as in the timed loop, -50 to 49, so that even its first round changes
        // nothing.
        rows.back()->setValue(i - 50);
    }
    panel.resize(300, 100 * 44);
    for (auto _ : state)
        for (int i = 0; i < 100; ++i)
            rows[i]->setValue(i - 50);
}
BENCHMARK(setUnchangedValues)->Unit(benchmark::kMicrosecond);

void paintSliderRow(benchmark::State &state)
{
    ParamSlider row(QStringLiteral("Print exposure"), -100, 100, 0, 0, QString());
    row.setValue(35);
    row.resize(300, 44);
    paintOnce(state, row);
}
BENCHMARK(paintSliderRow)->Unit(benchmark::kMicrosecond);

void paintSection(benchmark::State &state)
{
    Section section(QStringLiteral("Bench section"), QStringLiteral("A note under the title."), true);
    section.contentLayout()->addWidget(new QLabel(QStringLiteral("Contents")));
    section.resize(300, 160);
    paintOnce(state, section);
}
BENCHMARK(paintSection)->Unit(benchmark::kMicrosecond);

// The counts are set once, outside the timing, so this is the cost of painting the same histogram
// again.
void paintHistogram(benchmark::State &state)
{
    HistogramView view;
    view.setCounts(smoothCounts());
    view.resize(300, 56);
    paintOnce(state, view);
}
BENCHMARK(paintHistogram)->Unit(benchmark::kMicrosecond);

// The histogram when a new render's counts have just arrived.
void paintHistogramNewCounts(benchmark::State &state)
{
    HistogramView view;
    QList<quint32> counts = smoothCounts();
    view.resize(300, 56);
    QImage image(view.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        // Flipping the lowest bit makes the list differ from the one before it in every round:
        // this count goes from 1104 to 1105 and back. The setCounts call is timed together with
        // the paint.
        counts[128] ^= 1;
        view.setCounts(counts);
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintHistogramNewCounts)->Unit(benchmark::kMicrosecond);

// The curves graph with a histogram and five bent curves. Each iteration is
// one frame of a drag: the shown (RGB) curve's point moves, the histogram and
// the other curves stay.
void paintCurvesGraph(benchmark::State &state)
{
    CurvesEditor editor;
    PrintCurves bent;
    // Each curve gets its own shape with x still rising: curve 0 has its inner points at 0.25 and
    // 0.8, curve 4 at 0.33 and 0.72.
    for (int c = 0; c < 5; ++c)
        curves::channel(bent, c) = {{0, 0.02 * c}, {0.3, 0.25 + 0.02 * c}, {0.7, 0.8 - 0.02 * c}, {1, 1}};
    editor.setCurves(bent);
    editor.setHistogram({smoothCounts(), {}});
    editor.resize(420, 220);
    // Comes before the image is made, because a hidden widget gets its pending resize event only
    // when it is shown, and the image takes its size from the graph.
    editor.show();
    QImage image(editor.graph->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    int frame = 0;
    for (auto _ : state) {
        // Moves the second point through 0.251, 0.252 and so on to 0.299, then back to 0.25. Two
        // frames in a row never get the same curve, and the point stays below the next one at 0.8.
        bent.rgb[1].y = 0.25 + 0.001 * (++frame % 50);
        editor.setCurves(bent);
        editor.graph->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintCurvesGraph)->Unit(benchmark::kMicrosecond);

// The same graph when a new render's histogram has just arrived: everything
// is drawn afresh.
void paintCurvesGraphNewHistogram(benchmark::State &state)
{
    CurvesEditor editor;
    PrintCurves bent;
    for (int c = 0; c < 5; ++c)
        curves::channel(bent, c) = {{0, 0.02 * c}, {0.3, 0.25 + 0.02 * c}, {0.7, 0.8 - 0.02 * c}, {1, 1}};
    editor.setCurves(bent);
    editor.resize(420, 220);
    editor.show();
    QList<quint32> counts = smoothCounts();
    QImage image(editor.graph->size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    for (auto _ : state) {
        // One count changes by 1 each round, so the editor never receives the same histogram twice
        // running, while the curves stay as set above.
        counts[128] ^= 1;
        editor.setHistogram({counts, {}});
        editor.graph->render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintCurvesGraphNewHistogram)->Unit(benchmark::kMicrosecond);

void rebuildWheel(benchmark::State &state)
{
    // Each round builds a whole new wheel image and frees it at the end of the statement, so both
    // are in the time.
    for (auto _ : state)
        benchmark::DoNotOptimize(ColorWheel::makeWheel(192).constBits()); // 96 px at ratio 2
}
BENCHMARK(rebuildWheel)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Set before the QApplication is constructed, as that is when the platform is chosen; the
    // widgets then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
