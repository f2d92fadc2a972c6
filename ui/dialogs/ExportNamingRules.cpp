/*
 * Turns the dialog's choices into a folder, a file name and a complete export plan for one
 * picture. planFor() joins folderFor(), fileBaseFor() and the format's suffix into the target
 * path, and fileBaseFor() has expandExportName() fill in the variables. Capture times are kept in
 * a cache for the life of the process, because names are worked out again on each change in the
 * dialog. Nothing is written here, though a date variable may open the picture and
 * singleExportSequence() checks which targets exist.
 */
#include "ui/dialogs/ExportNamingRules.h"

#include "film/StockNames.h"
#include "io/ExportFormat.h"
#include "io/ExportNaming.h"
#include "raw/libraw/LibRawOpen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <libraw/libraw.h>

#include <memory>
#include <stdexcept>

namespace {

QString withoutBlanks(QString text)
{
    return text.remove(QLatin1Char(' '));
}

// The film as a file name carries it: without blanks or the name's bracketed note.
QString filmForFiles(const QString &filmText)
{
    return withoutBlanks(stocknames::withoutNote(filmText));
}

// Returns an invalid time when the file cannot be opened or carries no positive time stamp;
// exportCaptureTime() then falls back to the file's date.
QDateTime rawCaptureTime(const QString &path)
{
    LibRawFile raw;
    try {
        raw = openLibRaw(QFile::encodeName(path).toStdString());
    } catch (const std::runtime_error &) {
        return {}; // damaged: the name goes without the capture time
    }
    if (!raw)
        return {};
    const time_t stamp = raw->imgdata.other.timestamp;
    return stamp > 0 ? QDateTime::fromSecsSinceEpoch(qint64(stamp)) : QDateTime();
}

} // namespace

// Tries the RAW file's own time, then the file's last change, then the present moment. The
// suffixes listed below skip the RAW step. Whatever is found stays cached, even the present
// moment, so a path keeps its answer until the program ends.
QDateTime exportCaptureTime(const QString &source)
{
    // One look per path and process: the preview asks on every keystroke.
    static QHash<QString, QDateTime> cache;
    static const QStringList plainSuffixes{"jpg", "jpeg", "png", "tif", "tiff"};
    if (const auto found = cache.constFind(source); found != cache.constEnd())
        return *found;
    QDateTime time;
    if (!source.isEmpty() && !plainSuffixes.contains(QFileInfo(source).suffix().toLower()))
        time = rawCaptureTime(source);
    if (!time.isValid() && !source.isEmpty())
        time = QFileInfo(source).lastModified();
    if (!time.isValid())
        time = QDateTime::currentDateTime();
    cache.insert(source, time);
    return time;
}

QString expandExportName(QString text, const QString &source, const QString &baseName,
                         const QString &filmText, int sequence)
{
    // Plain text is the common case and needs no lookups.
    if (!text.contains(QLatin1Char('{')))
        return text;
    static const QRegularExpression dated(QStringLiteral("\\{(date|yyyymmdd|yyyy|yy|mm|dd|time)\\}"),
                                          QRegularExpression::CaseInsensitiveOption);
    QDateTime taken;
    // The capture time may mean opening a RAW file, so it is fetched only if a variable asks for
    // it. {today} is not among them.
    if (dated.match(text).hasMatch())
        taken = exportCaptureTime(source);
    const auto takenAs = [&taken](const char *format) {
        return taken.isValid() ? taken.toString(QLatin1String(format)) : QString();
    };
    const QString folder = source.isEmpty() ? QString() : QFileInfo(source).absoluteDir().dirName();
    // The braces belong to the search text, so {yy} cannot match inside {yyyy} and the order of
    // those entries does not matter. Upper and lower case are treated alike. The number is padded
    // to three digits but not cut: 7 gives 007, 1234 stays 1234.
    const std::pair<const char *, QString> variables[] = {
        {"{name}", baseName},
        {"{film}", filmForFiles(filmText)},
        {"{date}", takenAs("yyyy-MM-dd")},
        {"{yyyymmdd}", takenAs("yyyyMMdd")},
        {"{yyyy}", takenAs("yyyy")},
        {"{yy}", takenAs("yy")},
        {"{mm}", takenAs("MM")},
        {"{dd}", takenAs("dd")},
        {"{time}", takenAs("HHmmss")},
        {"{today}", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
        {"{seq}", QString::number(sequence).rightJustified(3, QLatin1Char('0'))},
        {"{folder}", folder},
    };
    for (const auto &[name, value] : variables)
        text.replace(QLatin1String(name), value, Qt::CaseInsensitive);
    return text;
}

namespace exportrules {

// Drops only the last suffix: "roll.12.NEF" gives "roll.12".
QString baseNameOf(const QString &source)
{
    return source.isEmpty() ? QStringLiteral("Halvex") : QFileInfo(source).completeBaseName();
}

// A blank chosen folder falls back to the picture's own, and a subfolder name that is empty once
// cleaned adds nothing. The final cleanPath() removes doubled slashes, as when "/Out/" and "Web"
// are joined to "/Out//Web".
QString folderFor(const Choices &choices, const QString &source)
{
    const QString sourceFolder = QFileInfo(source).absolutePath();
    QString folder = choices.where == 1
                         ? choices.folder.trimmed().replace(QLatin1Char('\\'), QLatin1Char('/'))
                         : sourceFolder;
    if (folder.isEmpty())
        folder = sourceFolder;
    if (choices.subfolder) {
        const QString name = safeFileName(choices.subfolderName);
        if (!name.isEmpty())
            folder += QLatin1Char('/') + name;
    }
    return QDir::cleanPath(folder);
}

QString fileBaseFor(const Choices &choices, const QString &source, const QString &filmText, int sequence)
{
    const QString base = baseNameOf(source);
    const QString expanded = expandExportName(choices.text, source, base, filmText, sequence);
    switch (choices.naming) {
    case 0:
        return safeFileName(base + QLatin1Char('_') + filmForFiles(filmText));
    case 1:
        return safeFileName(base);
    case 2:
        return safeFileName(base + expanded);
    // Index 3 and every preset behind it. A text that leaves nothing usable falls back to the
    // picture's name, so the file is not named by its suffix alone.
    default: {
        const QString custom = safeFileName(expanded);
        return custom.isEmpty() ? safeFileName(base) : custom;
    }
    }
}

ExportPlan planFor(const Choices &choices, const QString &source, const QString &filmText, int sequence)
{
    ExportPlan plan;
    plan.folder = folderFor(choices, source);
    ExportOptions &o = plan.options;
    o.format = choices.format;
    plan.target = plan.folder + QLatin1Char('/') + fileBaseFor(choices, source, filmText, sequence) +
                  QLatin1Char('.') + exportSuffix(o.format);
    o.ppi = choices.ppi;
    o.sharpen = choices.sharpen;
    o.quality = choices.quality;
    o.colorSpace = choices.colorSpace;
    // 0 tells the export not to resize.
    o.longEdge = choices.resize ? choices.longEdge : 0;
    o.camera = choices.camera;
    o.border = choices.border;
    o.location = choices.camera && choices.location;
    plan.existing = choices.existing;
    plan.reveal = choices.after == 1;
    return plan;
}

// Finds the first number whose target is free, so with 001 and 002 taken it returns 3.
int singleExportSequence(const Choices &choices, const QString &source, const QString &filmText)
{
    const auto targetOf = [&](int sequence) { return planFor(choices, source, filmText, sequence).target; };
    // If numbers 1 and 2 lead to the same path, the name does not use {seq}. Counting on would
    // then never reach a free name, so 1 is returned and the policy for existing files applies.
    if (targetOf(1) == targetOf(2))
        return 1;
    const QString own = QFileInfo(source).absoluteFilePath();
    constexpr int last = 999999; // far past any folder's files; then the existing-file policy decides
    for (int sequence = 1; sequence < last; ++sequence) {
        // The original's own path is refused too, ignoring case, since some file systems treat
        // names differing only in case as one file.
        const QString target = targetOf(sequence);
        if (!QFileInfo::exists(target) &&
            QFileInfo(target).absoluteFilePath().compare(own, Qt::CaseInsensitive) != 0)
            return sequence;
    }
    return last;
}

} // namespace exportrules
