// Browse stepping: one step to the next picture of a 1920 x 1080 window, its
// neighbours ahead already decoded, then the browse view and the filmstrip
// painted (goal: 16 ms). The decodes the step asks for run on the view's own
// pool while the timing is paused, as they would between a user's steps.

#include "ui/library/BrowseView.h"
#include "ui/library/Filmstrip.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

namespace {

constexpr int browsePictures = 24;

// Camera-sized JPEGs, so every decode scales down to the screen.
void writeBrowsePictures(const QString &folder)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    for (int i = 0; i < browsePictures; ++i) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor::fromHsv(i * 15 % 360, 120, 180));
        painter.setPen(QPen(Qt::white, 30));
        painter.drawEllipse(image.rect().adjusted(200 + i * 20, 200, -200, -200 - i * 10));
        painter.end();
        image.save(QStringLiteral("%1/p%2.jpg").arg(folder).arg(i, 2, 10, QChar('0')), "JPEG", 85);
    }
}

// Lets the view's pool finish what the step asked for.
bool neighboursHeld(BrowseView *view)
{
    return QTest::qWaitFor(
        [view] {
            for (const QString &path : view->wantedPaths())
                if (!view->heldPaths().contains(path))
                    return false;
            return true;
        },
        10000);
}

void browseStep(benchmark::State &state)
{
    QTemporaryDir folder;
    writeBrowsePictures(folder.path());
    QWidget window;
    auto *strip = new Filmstrip;
    auto *view = new BrowseView(strip);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(view, 1);
    layout->addWidget(strip);
    window.resize(1920, 1080);
    strip->setSubfolders(false);
    strip->setFolder(folder.path());
    window.show();
    strip->setBrowsing(true);
    if (!neighboursHeld(view)) {
        state.SkipWithError("the pictures were not decoded");
        return;
    }
    int at = 0;
    for (auto _ : state) {
        QTest::keyClick(view, Qt::Key_Right);
        view->repaint();
        strip->repaint();
        state.PauseTiming();
        if (++at == browsePictures - 1) {
            strip->stepToEnd(false);
            at = 0;
        }
        const bool held = neighboursHeld(view);
        state.ResumeTiming();
        if (!held) {
            state.SkipWithError("a neighbour was not decoded");
            break;
        }
    }
}
BENCHMARK(browseStep)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
