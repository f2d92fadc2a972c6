#include "app/ExportBatchJob.h"

#include "app/CommandLine.h"
#include "document/Document.h"
#include "engine/model/ExportOptions.h"
#include "io/ExportNaming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// The settings of a command-line export: JPEG at quality 95, long edge 1200,
// with the camera data, border and location, no output sharpening.
ExportOptions commandLineExport()
{
    // A JPEG of quality 95 in the recipe's colour space, as the record starts;
    // the batch differs in size, border and resolution tag.
    ExportOptions options;
    options.longEdge = 1200;
    options.border = true;
    options.ppi = 0;
    return options;
}

void printLine(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// True when Qt's decoding keeps the bytes whole: they are UTF-8 and do not
// start with a byte-order mark, which the decoding drops.
bool isUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError() && !bytes.startsWith("\xEF\xBB\xBF");
}

// The command line as the system gave it. Qt decodes each argument as UTF-8
// and turns bytes that are not UTF-8 into U+FFFD, after which such a name no
// longer reaches its file.
QList<QByteArray> rawArguments()
{
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> arguments = cmdline.readAll().split('\0');
    if (!arguments.isEmpty() && arguments.back().isEmpty())
        arguments.pop_back();
    return arguments;
}

// A name as it can be shown: its UTF-8 kept, each other byte as "\xHH".
QString shownName(const QByteArray &bytes)
{
    QString shown;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const auto lead = uchar(bytes[i]);
        const qsizetype length = lead < 0x80         ? 1
                                 : (lead >> 5) == 6  ? 2
                                 : (lead >> 4) == 14 ? 3
                                 : (lead >> 3) == 30 ? 4
                                                     : 0;
        const QByteArray piece = bytes.mid(i, length);
        if (length > 0 && piece.size() == length && isUtf8(piece)) {
            shown += QString::fromUtf8(piece);
            i += length;
        } else {
            shown += QStringLiteral("\\x") +
                     QString::number(lead, 16).toUpper().rightJustified(2, QLatin1Char('0'));
            ++i;
        }
    }
    return shown;
}

// A picture whose name is not UTF-8 is reached through a link in a private
// folder, named as the name is shown and pointing at the file's own bytes
// (its edits file too, when there is one): the decoders open the real file,
// and the messages and the exported file carry its name.
QString reachable(const QString &file, const QList<QByteArray> &raw, const QTemporaryDir &links)
{
    if (!file.contains(QChar::ReplacementCharacter) || !links.isValid())
        return file;
    for (const QByteArray &bytes : raw) {
        if (isUtf8(bytes) || QString::fromLocal8Bit(bytes) != file)
            continue;
        const QByteArray absolute =
            bytes.startsWith('/') ? bytes : QFile::encodeName(QDir::currentPath()) + '/' + bytes;
        const QString link = links.filePath(shownName(absolute.mid(absolute.lastIndexOf('/') + 1)));
        if (::symlink(absolute.constData(), QFile::encodeName(link).constData()) != 0)
            return file;
        if (const QByteArray edits = absolute + ".halvex"; ::access(edits.constData(), F_OK) == 0)
            ::symlink(edits.constData(), QFile::encodeName(link + QStringLiteral(".halvex")).constData());
        return link;
    }
    return file;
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
    QStringList sources;
    const QTemporaryDir links;
    const QList<QByteArray> raw = rawArguments();
    for (const QString &file : files)
        sources.append(QFileInfo(reachable(file, raw, links)).absoluteFilePath());
    // Two pictures never write one file, and no picture writes over one of
    // the batch's own or a file already there: a name in use gets a number.
    QStringList targets;
    const auto taken = [&](const QString &path) {
        const QString absolute = QFileInfo(path).absoluteFilePath();
        return targets.contains(absolute, Qt::CaseInsensitive) ||
               sources.contains(absolute, Qt::CaseInsensitive);
    };
    for (const QString &source : sources) {
        QString target =
            QFileInfo(QDir(folder).filePath(QFileInfo(source).completeBaseName() + QStringLiteral(".jpg")))
                .absoluteFilePath();
        if (taken(target) || QFileInfo::exists(target))
            target = uniqueExportPath(target, taken);
        targets.append(target);
        pairs.emplace_back(source, target);
    }

    // The decode and scene passes make and drop planes of a few megabytes on
    // many threads. By default the allocator's threshold for mapping a block
    // of its own rises to 32 MB after the first large block is freed, and from
    // then on each thread's arena keeps the planes it freed: they would add up
    // to hundreds of megabytes held past their last use, on top of the full
    // size picture. A fixed threshold gives them back as they are freed.
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
#endif
    QObject::connect(&document, &Document::batchFinished, qApp, [&document](const QString &, bool ok) {
        printLine(document.status());
        if (!document.error().isEmpty())
            printLine(document.error());
        QCoreApplication::exit(ok ? 0 : 1);
    });
    document.exportBatch(pairs, commandLineExport());
    return QCoreApplication::exec();
}
