#include "app/ExportBatchJob.h"

#include "app/CommandLine.h"
#include "document/Document.h"
#include "engine/render/ExportOptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The settings of a command-line export: JPEG at quality 95, long edge 1200,
// with the camera data, border and location, no output sharpening.
ExportOptions commandLineExport()
{
    ExportOptions options;
    options.format = 1;
    options.quality = 95;
    options.colorSpace.clear();
    options.longEdge = 1200;
    options.camera = true;
    options.border = true;
    options.location = true;
    options.ppi = 0;
    options.sharpen = 0;
    return options;
}

void printLine(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

} // namespace

int runExportBatchJob(Document &document, const CommandLine &commandLine)
{
    const QString folder = commandLine.parser.value(commandLine.exportBatch);
    const QStringList files = commandLine.files();
    if (files.isEmpty()) {
        printLine(QStringLiteral("Nothing to export: name the pictures after the folder."));
        return 1;
    }
    // A folder that does not exist yet is made, so the pictures have
    // somewhere to go; one that cannot be made fails the run at once.
    if (!QDir().mkpath(folder)) {
        printLine(QStringLiteral("Could not make the folder %1.").arg(QDir::toNativeSeparators(folder)));
        return 1;
    }

    std::vector<std::pair<QString, QString>> pairs;
    pairs.reserve(size_t(files.size()));
    for (const QString &file : files) {
        const QFileInfo source(file);
        pairs.emplace_back(source.absoluteFilePath(),
                           QDir(folder).filePath(source.completeBaseName() + QStringLiteral(".jpg")));
    }

    QObject::connect(&document, &Document::batchFinished, qApp, [&document](const QString &, bool ok) {
        printLine(document.status());
        if (!document.error().isEmpty())
            printLine(document.error());
        QCoreApplication::exit(ok ? 0 : 1);
    });
    document.exportBatch(pairs, commandLineExport());
    return QCoreApplication::exec();
}
