#include "library/MetadataWriter.h"

#include "library/FactsDatabase.h"
#include "library/FactsReader.h"
#include "library/RatingLabel.h"
#include "library/ThumbnailCache.h"
#include "platform/AppSettings.h"
#include "platform/CatalogProgram.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QThread>

#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

namespace metadata {

namespace {

QMutex setupLock;
QString programOverride;
int timeoutOverride = 0;

int timeoutMs()
{
    QMutexLocker locker(&setupLock);
    return timeoutOverride > 0 ? timeoutOverride : 180000;
}

// One lock per picture path: two writes of one picture would share its
// temporary copy's name.
class PictureLocks {
public:
    std::shared_ptr<QMutex> lockFor(const QString &path)
    {
        QMutexLocker locker(&lock_);
        std::weak_ptr<QMutex> &slot = locks_[path];
        std::shared_ptr<QMutex> mutex = slot.lock();
        if (!mutex) {
            mutex = std::make_shared<QMutex>();
            slot = mutex;
        }
        return mutex;
    }

private:
    QMutex lock_;
    std::map<QString, std::weak_ptr<QMutex>> locks_;
};

PictureLocks &pictureLocks()
{
    static PictureLocks locks;
    return locks;
}

QString configPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    return folder + QStringLiteral("/Halvex.ExifTool_config");
}

// Rewritten whenever its content differs: the file is Perl that ExifTool
// runs, so only our own text may stand there.
void ensureConfig()
{
    const QString path = configPath();
    const QByteArray text = exifToolConfig();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.read(text.size() + 1) == text)
        return;
    file.close();
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(text);
}

QString metadataDate()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int offset = now.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return now.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset >= 0 ? QLatin1Char('+') : QLatin1Char('-'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

bool hasLineBreak(const QString &text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

// Keys become tag names: a film detail's name must be a plain tag name.
bool validKey(const QString &key)
{
    static const QRegularExpression filmKey(QStringLiteral("^film:[A-Za-z][A-Za-z0-9]*$"));
    return !key.startsWith(QLatin1String("film:")) || filmKey.match(key).hasMatch();
}

MetadataWriteResult failed(const QString &message)
{
    MetadataWriteResult result;
    result.status = MetadataWriteResult::Failed;
    result.message = message;
    return result;
}

} // namespace

QString findExifTool()
{
    {
        QMutexLocker locker(&setupLock);
        if (!programOverride.isEmpty())
            return QFileInfo(programOverride).isExecutable() ? programOverride : QString();
    }
    const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/tools/exiftool");
    if (QFileInfo(beside).isExecutable())
        return beside;
    // The catalog program brings its own copy.
    if (const QString orvik = orvik::findOrvik(); !orvik.isEmpty()) {
        const QString withOrvik = QFileInfo(orvik).absolutePath() + QStringLiteral("/tools/exiftool");
        if (orvik::isTrustedExecutable(withOrvik))
            return withOrvik;
    }
    return QStandardPaths::findExecutable(QStringLiteral("exiftool"));
}

bool hasExifTool()
{
    return !findExifTool().isEmpty();
}

void setExifToolForTesting(const QString &program, int timeout)
{
    QMutexLocker locker(&setupLock);
    programOverride = program;
    timeoutOverride = timeout;
}

const QString &tempSavePrefix()
{
    static const QString prefix = QStringLiteral(".~quillon-save-");
    return prefix;
}

bool isRawForSidecar(const QString &path)
{
    // The filmstrip's RAW list, less DNG, which takes file writes.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix != QLatin1String("dng") && thumbs::rawSuffixes().contains(suffix);
}

QStringList writerSidecarCandidates(const QString &path)
{
    const QFileInfo info(path);
    const bool byBase =
        isRawForSidecar(path) || info.suffix().compare(QLatin1String("dng"), Qt::CaseInsensitive) == 0;
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    QStringList names{path + QStringLiteral(".xmp")};
    if (byBase)
        names << base + QStringLiteral(".xmp");
    names << path + QStringLiteral(".XMP");
    if (byBase)
        names << base + QStringLiteral(".XMP");
    return names;
}

QByteArray xmpTemplate()
{
    return QByteArrayLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Halvex\">\n"
                             " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                             "  <rdf:Description rdf:about=\"\"/>\n"
                             " </rdf:RDF>\n"
                             "</x:xmpmeta>\n"
                             "<?xpacket end=\"w\"?>");
}

void writeXmpTemplate(QString &target, bool &created, const QString &sidecar)
{
    target = sidecar;
    if (QFileInfo::exists(sidecar))
        return;
    QFile file(sidecar);
    // NewOnly: a file appearing meanwhile is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    file.write(xmpTemplate());
    created = true;
}

QByteArray exifToolConfig()
{
    return QByteArrayLiteral(
        "# ExifTool user-defined tags for the catalog program's quellan namespace "
        "(http://ns.quellan.app/1.0/).\n"
        "# The same as the catalog program's own Quillon.ExifTool_config, so Halvex writes its fields "
        "alike.\n"
        "%Image::ExifTool::UserDefined = (\n"
        "    'Image::ExifTool::XMP::Main' => {\n"
        "        quellan => { SubDirectory => { TagTable => 'Image::ExifTool::UserDefined::quellan' } },\n"
        "    },\n"
        ");\n"
        "%Image::ExifTool::UserDefined::quellan = (\n"
        "    GROUPS => { 0 => 'XMP', 1 => 'XMP-quellan', 2 => 'Image' },\n"
        "    NAMESPACE => { 'quellan' => 'http://ns.quellan.app/1.0/' },\n"
        "    WRITABLE => 'string',\n"
        "    Category => { },\n    Client => { },\n    Film => { },\n    Status => { },\n"
        "    FilmISO => { },\n    ShotAtISO => { },\n    FilmFormat => { },\n    FilmCamera => { },\n"
        "    FilmLens => { },\n    DateShot => { },\n    DevelopedAt => { },\n    Process => { },\n"
        "    ScannedAt => { },\n    Scanner => { },\n    RollNumber => { },\n    FrameNumber => { },\n"
        "    Expired => { },\n    FilmNotes => { },\n    PetShown => { List => 'Bag' },\n    ClipType => { "
        "},\n"
        "    Project => { },\n    LocationStatus => { },\n    LocationAccess => { },\n    LocationNotes => { "
        "},\n"
        ");\n"
        "1;\n");
}

QStringList exifToolArguments(const QString &path, const ChangeSet &changes, bool toSidecar)
{
    QStringList arguments{"-E", "-m", "-use", "MWG"};
    const QString suffix = QFileInfo(path).suffix().toLower();
    const bool iptc = !toSidecar && QStringList{"jpg", "jpeg", "tif", "tiff"}.contains(suffix);
    if (iptc)
        arguments << QStringLiteral("-IPTC:CodedCharacterSet=UTF8");
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it) {
        const QStringList hierarchy =
            it.key() == QLatin1String("keywords") ? library::readHierarchicalKeywords(path) : QStringList();
        addFieldArguments(arguments, it.key(), it.value(), toSidecar, hierarchy);
        if (iptc && it.key() == QLatin1String("title"))
            addTagArgument(arguments, QStringLiteral("IPTC:ObjectName"),
                           it.value().isEmpty() ? QString() : it.value().first().trimmed());
    }
    addTagArgument(arguments, QStringLiteral("XMP-xmp:MetadataDate"), metadataDate());
    return arguments;
}

ExifToolRun runExifTool(const QStringList &arguments)
{
    ExifToolRun run;
    const QString program = findExifTool();
    if (program.isEmpty()) {
        run.output = QStringLiteral("ExifTool not found");
        return run;
    }
    // Our own 0600 file in our own 0700 folder: nobody else reads the
    // arguments or slips a link in their place.
    QTemporaryFile argumentFile(settingsstore::temporaryFolder() +
                                QStringLiteral("/halvex-exiftool-XXXXXX.args"));
    bool written = !settingsstore::temporaryFolder().isEmpty() && argumentFile.open();
    for (const QString &argument : arguments) {
        if (!written)
            break;
        // One argument per line: a line break would start another option.
        written = !hasLineBreak(argument) && argumentFile.write(argument.toUtf8() + '\n') >= 0;
    }
    written = written && argumentFile.flush();
    if (!written) {
        run.output = QStringLiteral("could not write ExifTool's arguments");
        return run;
    }
    ensureConfig();

    QProcess process;
    process.start(program,
                  {"-config", configPath(), "-charset", "filename=utf8", "-@", argumentFile.fileName()});
    QString report;
    if (!process.waitForFinished(timeoutMs())) {
        process.kill();
        process.waitForFinished(2000);
        report = QStringLiteral("ExifTool took too long");
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    report += QString::fromUtf8(process.readAllStandardError()) + QLatin1Char(' ') +
              QString::fromUtf8(process.readAllStandardOutput());
    run.output = report.trimmed();
    run.ok = run.output.contains(QLatin1String("1 image files updated")) ||
             run.output.contains(QLatin1String("1 image files created"));
    return run;
}

bool exifToolLostData(const QString &output)
{
    static const QStringList anyCase{"dropped",     "Error reading", "Error copying", "hidden data",
                                     "should have", "corrupt",       "not written",   "XMP format error"};
    for (const QString &word : anyCase)
        if (output.contains(word, Qt::CaseInsensitive))
            return true;
    return output.contains(QLatin1String("Bad ")) || output.contains(QLatin1String("Deleted "));
}

QString exifToolFailure(const QString &output)
{
    static const QRegularExpression count(QStringLiteral("^\\d+ "));
    QString other;
    for (const QString &raw : output.split(QLatin1Char('\n'))) {
        const QString line = raw.simplified();
        for (const QLatin1String prefix : {QLatin1String("Error:"), QLatin1String("Warning:")}) {
            if (!line.startsWith(prefix))
                continue;
            QString reason = line.mid(prefix.size()).trimmed();
            if (const qsizetype dash = reason.lastIndexOf(QLatin1String(" - ")); dash > 0)
                reason.truncate(dash);
            if (!reason.isEmpty())
                return QStringLiteral("ExifTool could not write it: ") + reason.left(160);
        }
        if (other.isEmpty() && !line.isEmpty() && !count.match(line).hasMatch())
            other = line;
    }
    return other.isEmpty() ? QStringLiteral("ExifTool changed nothing")
                           : QStringLiteral("ExifTool could not write it: ") + other.left(160);
}

bool replaceFileWithRetries(const QString &replacement, const QString &target)
{
    const QByteArray from = QFile::encodeName(replacement);
    const QByteArray to = QFile::encodeName(target);
    for (int attempt = 1; attempt <= 8; ++attempt) {
        // rename(2) takes the new file's mode: give it the picture's first,
        // and make its bytes durable before it takes the name.
        QFile copy(replacement);
        const QFileInfo old(target);
        bool ready = copy.open(QIODevice::ReadWrite) && copy.setPermissions(old.permissions()) &&
                     ::fsync(copy.handle()) == 0;
        copy.close();
        if (ready && ::rename(from.constData(), to.constData()) == 0)
            return true;
        if (attempt < 8)
            QThread::msleep(150 * attempt);
    }
    return false;
}

MetadataWriteResult writeMetadata(const QString &path, const ChangeSet &changes, const library::Facts &seen,
                                  const QString &seenStamp, bool force)
{
    MetadataWriteResult result;
    const QFileInfo info(path);
    if (!info.exists()) {
        result.status = MetadataWriteResult::Skipped;
        result.message = QStringLiteral("the file is not there");
        return result;
    }
    if (info.size() == 0) {
        result.status = MetadataWriteResult::Skipped;
        result.message = QStringLiteral("the file is empty");
        return result;
    }
    if (changes.isEmpty()) {
        result.status = MetadataWriteResult::Written;
        return result;
    }
    if (hasLineBreak(path))
        return failed(QStringLiteral("the file's name holds a line break, which ExifTool cannot be given"));
    for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
        if (!validKey(it.key()))
            return failed(QStringLiteral("%1 is not a field that can be written").arg(it.key()));
    if (!hasExifTool())
        return failed(QStringLiteral("ExifTool was not found (Halvex uses ORVIK's)"));

    // ExifTool is given absolute paths only: a relative name starting with
    // "-" would read as an option.
    const QString picture = info.absoluteFilePath();
    const std::shared_ptr<QMutex> lock = pictureLocks().lockFor(picture);
    QMutexLocker pictureLock(lock.get());

    if (!force && library::stamp(path) != seenStamp) {
        const library::Facts now = library::factsFor(path);
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            if (fieldValues(now, it.key()) != fieldValues(seen, it.key()))
                result.conflicts.append(it.key());
        if (!result.conflicts.isEmpty()) {
            result.status = MetadataWriteResult::Conflict;
            result.message = QStringLiteral("changed in the file since Halvex read it");
            return result;
        }
    }

    QString sidecar;
    for (const QString &candidate : writerSidecarCandidates(picture))
        if (QFileInfo::exists(candidate)) {
            sidecar = candidate;
            break;
        }
    bool created = false;
    bool fellBack = false;
    if (!isRawForSidecar(picture) && sidecar.isEmpty()) {
        const QString copy = info.absolutePath() + QLatin1Char('/') + tempSavePrefix() + info.fileName();
        QFile::remove(copy);
        const ExifToolRun run =
            runExifTool(exifToolArguments(picture, changes, false) + QStringList{"-o", copy, picture});
        if (run.exitCode == 0 && QFileInfo::exists(copy) && !exifToolLostData(run.output)) {
            if (!replaceFileWithRetries(copy, picture)) {
                QFile::remove(copy);
                return failed(QStringLiteral("could not put the new copy in the file's place"));
            }
            xmp::forgetRatingAndLabel({path, picture});
            result.status = MetadataWriteResult::Written;
            return result;
        }
        QFile::remove(copy);
        if (!exifToolLostData(run.output))
            return failed(exifToolFailure(run.output));
        writeXmpTemplate(sidecar, created, picture + QStringLiteral(".xmp"));
        fellBack = true;
    } else if (sidecar.isEmpty()) {
        writeXmpTemplate(sidecar, created,
                         info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
                             QStringLiteral(".xmp"));
    }

    const ExifToolRun run =
        runExifTool(exifToolArguments(picture, changes, true) + QStringList{"-overwrite_original", sidecar});
    if (run.exitCode != 0 || !run.ok) {
        if (created)
            QFile::remove(sidecar);
        return failed(exifToolFailure(run.output));
    }
    xmp::forgetRatingAndLabel({path, picture});
    result.status = MetadataWriteResult::Written;
    if (fellBack) {
        result.sidecarInstead = true;
        result.message = QStringLiteral("saved to %1 instead: rewriting the file would have lost part of it")
                             .arg(QFileInfo(sidecar).fileName());
    }
    return result;
}

} // namespace metadata
