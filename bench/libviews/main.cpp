// The library views' benchmarks share one offscreen application whose
// settings, caches and presets live below a temporary folder.

#include "document/IsolatedFolders.h"

#include "ui/Theme.h"

#include <QApplication>
#include <QDir>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    isolateFolders(root.path());
    qputenv("HALVEX_PRESETS_DIR", QDir(root.path()).filePath(QStringLiteral("presets")).toUtf8());
    QApplication app(argc, argv);
    theme::install(app);
    QPixmapCache::setCacheLimit(262144);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
