// One frame of each slide-art painter, on the widget's own 836 x 340 area.

#include "ui/Theme.h"
#include "ui/tours/SlideArt.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

// Built on the first call, which must come after main has made the QApplication, since a widget
// needs one. It is not deleted, so no widget destructor runs after the application has gone.
features::Art *sharedArt()
{
    static features::Art *art = new features::Art(nullptr);
    return art;
}

void paintFrame(benchmark::State &state)
{
    features::Art &art = *sharedArt();
    // The painter is shared between runs and with saveFrames, so each one sets the kind before its
    // first frame.
    art.kind = int(state.range(0));
    QImage image(art.size(), QImage::Format_ARGB32_Premultiplied);
    double t = 1.0;
    for (auto _ : state) {
        QPainter painter(&image);
        art.paintFrame(painter, t);
        t += 0.016;
        // From 1.0, steps of 0.016 pass 30 after 1813 frames; the time then starts over, so long
        // runs repeat the same stretch.
        if (t > 30)
            t = 1.0;
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(paintFrame)->DenseRange(0, 10)->Unit(benchmark::kMillisecond);

void buildArt(benchmark::State &state)
{
    for (auto _ : state) {
        features::Art art(nullptr);
        benchmark::DoNotOptimize(&art);
    }
}
BENCHMARK(buildArt)->Unit(benchmark::kMillisecond);

void saveFrames(const QString &folder)
{
    features::Art &art = *sharedArt();
    QDir().mkpath(folder);
    // Indexed by kind: kind 6 is painted at 0.7, for example. A new kind needs an entry here, a
    // higher loop bound and a wider DenseRange above.
    const double times[] = {3.0, 1.0, 2.0, 2.0, 4.0, 3.0, 0.7, 3.5, 4.0, 2.0, 1.0};
    for (int kind = 0; kind <= 10; ++kind) {
        QImage image(art.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        art.kind = kind;
        art.paintFrame(painter, times[kind]);
        // Ends the painting before the image is read for saving.
        painter.end();
        image.save(QDir(folder).filePath(QStringLiteral("art-%1.png").arg(kind)));
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    theme::install(app);
    // "--save-frames=<folder>" writes one frame of each painter for a look.
    for (int i = 1; i < argc; ++i)
        if (QString arg = QString::fromLocal8Bit(argv[i]); arg.startsWith(QLatin1String("--save-frames=")))
            saveFrames(arg.mid(14));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
