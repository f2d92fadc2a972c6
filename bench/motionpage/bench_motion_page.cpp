// The motion page's viewer paint and panel refresh on the scripted Motion
// document, the collections tree's rebuild and the changelog window's layout.

#include "tests/motion/MotionDocumentRig.h"

#include "library/collections/Store.h"
#include "ui/ChangelogWindow.h"
#include "ui/Theme.h"
#include "ui/library/FolderPanel.h"
#include "ui/motion/MotionCanvas.h"
#include "ui/motion/MotionInspector.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void paintFullHdFrame(benchmark::State &state)
{
    MotionRig rig;
    ClipInfo hd = MotionScript::defaultClip();
    hd.width = 1920;
    hd.height = 1080;
    rig.script->clips["/bench/hd.mov"] = hd;
    MotionCanvas canvas(*rig.doc);
    canvas.resize(1960, 1120);
    if (!rig.open("/bench/hd.mov") || !rig.showFrame(QSize(1920, 1080)) || rig.doc->picture().isNull()) {
        state.SkipWithError("no frame");
        return;
    }
    QImage target(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(paintFullHdFrame)->Unit(benchmark::kMillisecond);

void refreshGradingPanel(benchmark::State &state)
{
    MotionRig rig;
    MotionInspector panel(*rig.doc, 0);
    for (auto _ : state)
        panel.refresh();
}
BENCHMARK(refreshGradingPanel)->Unit(benchmark::kMicrosecond);

void rebuildCollectionsTree(benchmark::State &state)
{
    QTemporaryDir dir;
    qputenv("HALVEX_COLLECTIONS_FILE", dir.filePath("collections.json").toUtf8());
    collections::reload();
    QString set;
    for (int i = 0; i < 1000; ++i) {
        if (i % 50 == 0)
            set = collections::add(QString("Set %1").arg(i), 0, QString());
        else
            collections::add(QString("Collection %1").arg(i), 1, set);
    }
    FolderPanel panel;
    for (auto _ : state)
        panel.rebuildCollections();
}
BENCHMARK(rebuildCollectionsTree)->Unit(benchmark::kMillisecond);

void showOneMebibyteChangelog(benchmark::State &state)
{
    QString markdown;
    for (int release = 0; markdown.size() < 1024 * 1024; ++release) {
        markdown += QString("## 0.%1.0\n\n").arg(release);
        for (int line = 0; line < 40; ++line)
            markdown +=
                QString("- Change %1 of this release, told in a sentence of ordinary length.\n").arg(line);
        markdown += '\n';
    }
    for (auto _ : state) {
        QDialog *window = updater::makeChangelogWindow(nullptr, markdown);
        window->show();
        QCoreApplication::processEvents();
        delete window;
    }
}
BENCHMARK(showOneMebibyteChangelog)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HALVEX_TEST_KEYS", "1");
    QApplication app(argc, argv);
    theme::install(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
