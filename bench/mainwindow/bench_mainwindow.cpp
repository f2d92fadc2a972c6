// The main window's own costs, offscreen on the real Document with no
// picture open: construction, one Document::changed with every handler the
// window connects (titles, marks, keys, the develop panel's refresh), the
// titles alone, and one Picture on White paint of a 6000 x 4000 picture.

#include "document/Document.h"
#include "motion/MotionDocument.h"
#include "platform/AppData.h"
#include "ui/Theme.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/OnWhiteGeometry.h"

#include <QApplication>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Documents {
    Documents() : document(makeAppData()), motion(makeAppData()) {}
    Document document;
    MotionDocument motion;
};

Documents &documents()
{
    static Documents d;
    return d;
}

void buildWindow(benchmark::State &state)
{
    for (auto _ : state) {
        MainWindow window(documents().document, documents().motion, nullptr, {});
        benchmark::DoNotOptimize(&window);
    }
}
BENCHMARK(buildWindow)->Unit(benchmark::kMillisecond);

void documentChanged(benchmark::State &state)
{
    MainWindow window(documents().document, documents().motion, nullptr, {});
    for (auto _ : state)
        emit documents().document.changed();
}
BENCHMARK(documentChanged)->Unit(benchmark::kMicrosecond);

void titles(benchmark::State &state)
{
    MainWindow window(documents().document, documents().motion, nullptr, {});
    for (auto _ : state)
        window.updateTitles();
}
BENCHMARK(titles)->Unit(benchmark::kMicrosecond);

void onWhitePaint(benchmark::State &state)
{
    QImage picture(6000, 4000, QImage::Format_RGB32);
    picture.fill(qRgb(120, 130, 140));
    QImage screen(1920, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&screen);
        onwhite::paint(p, screen.size(), picture);
    }
}
BENCHMARK(onWhitePaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HALVEX_TEST_KEYS", "1");
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    QApplication app(argc, argv);
    theme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
