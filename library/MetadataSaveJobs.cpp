#include "library/MetadataSaveJobs.h"

#include "library/FactsDatabase.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>

#include <exception>

namespace metadata {

namespace {

QMutex installLock;
std::shared_ptr<SavePrompts> installedPrompts;
MetadataWriterFunction testWriter;

const QString exifToolMissing = QStringLiteral(
    "Saving needs ExifTool, which Halvex uses from ORVIK: install ORVIK, or put exiftool.exe in a tools "
    "folder beside Halvex.");

class LoggedPrompts : public SavePrompts {
public:
    void warn(QObject *, const QString &title, const QString &text) override
    {
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
    }
    void inform(QObject *, const QString &title, const QString &text) override
    {
        qInfo("%s: %s", qPrintable(title), qPrintable(text));
    }
    bool useOurValues(QObject *, const QString &title, const QString &text, const QString &) override
    {
        qWarning("%s: %s (the files' values are kept)", qPrintable(title), qPrintable(text));
        return false;
    }
};

std::shared_ptr<SavePrompts> prompts()
{
    QMutexLocker locker(&installLock);
    if (!installedPrompts)
        installedPrompts = std::make_shared<LoggedPrompts>();
    return installedPrompts;
}

MetadataWriteResult write(const Job &job, bool force)
{
    MetadataWriterFunction writer;
    {
        QMutexLocker locker(&installLock);
        writer = testWriter;
    }
    return writer ? writer(job.path, job.changes, job.facts, job.stamp, force)
                  : writeMetadata(job.path, job.changes, job.facts, job.stamp, force);
}

// One queue for every save: two saves of one picture (two rating keys in
// quick succession) are written one after the other, in the order given.
QThreadPool &saveQueue()
{
    static QThreadPool *queue = [] {
        auto *pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *queue;
}

struct Outcome {
    QStringList written;
    QStringList failures;
    std::vector<Job> conflicts;
    QStringList conflictLines;
};

Outcome writeAll(const std::vector<Job> &jobs, bool force)
{
    Outcome out;
    for (const Job &job : jobs) {
        const QString name = QFileInfo(job.path).fileName();
        MetadataWriteResult result;
        try {
            result = write(job, force);
        } catch (const std::exception &e) {
            result.status = MetadataWriteResult::Failed;
            result.message = QString::fromUtf8(e.what());
        } catch (...) {
            result.status = MetadataWriteResult::Failed;
            result.message = QStringLiteral("the write failed");
        }
        if (result.status == MetadataWriteResult::Conflict) {
            out.conflicts.push_back(job);
            QStringList labels;
            for (const QString &key : result.conflicts)
                labels.append(fieldLabels().value(key, key));
            out.conflictLines.append(QStringLiteral("%1: %2").arg(name, labels.join(QStringLiteral(", "))));
        } else if (result.status == MetadataWriteResult::Written) {
            out.written.append(job.path);
            if (result.sidecarInstead)
                out.failures.append(QStringLiteral("%1: %2").arg(name, result.message));
        } else {
            out.failures.append(QStringLiteral("%1: %2").arg(name, result.message));
        }
    }
    return out;
}

// Back on the GUI thread: the warning, then the question, then `done`.
void finish(const Outcome &out, const QPointer<QObject> &parent, const DoneCallback &done)
{
    const std::shared_ptr<SavePrompts> ask = prompts();
    if (!out.failures.isEmpty())
        ask->warn(
            parent.data(), QStringLiteral("Metadata"),
            (out.failures.size() == 1
                 ? QStringLiteral("A picture was not saved as asked:\n\n")
                 : QStringLiteral("%1 pictures were not saved as asked:\n\n").arg(out.failures.size())) +
                out.failures.mid(0, 12).join(QLatin1Char('\n')));
    if (!out.conflicts.empty()) {
        const QString text =
            out.conflicts.size() == 1
                ? QStringLiteral("1 picture had the same fields changed in another app (ORVIK, say) since "
                                 "Halvex read it. Nothing was written to it yet.")
                : QStringLiteral("%1 pictures had the same fields changed in another app (ORVIK, say) since "
                                 "Halvex read them. Nothing was written to them yet.")
                      .arg(out.conflicts.size());
        const QString details = out.conflictLines.mid(0, 10).join(QLatin1Char('\n')) +
                                QStringLiteral("\n\nUse Halvex's values for those fields, or keep what the "
                                               "files say?");
        if (ask->useOurValues(parent.data(), QStringLiteral("Changed in another app"), text, details)) {
            const QStringList first = out.written;
            runJobs(
                out.conflicts, parent.data(),
                [first, done](const QStringList &second) {
                    if (done)
                        done(first + second);
                },
                true);
            return;
        }
    }
    if (done)
        done(out.written);
}

} // namespace

void setSavePrompts(std::shared_ptr<SavePrompts> p)
{
    QMutexLocker locker(&installLock);
    installedPrompts = std::move(p);
}

void setMetadataWriterForTesting(MetadataWriterFunction writer)
{
    QMutexLocker locker(&installLock);
    testWriter = std::move(writer);
}

void runJobs(std::vector<Job> jobs, QObject *parent, DoneCallback done, bool force)
{
    const QPointer<QObject> guarded(parent);
    saveQueue().start([jobs = std::move(jobs), guarded, done = std::move(done), force] {
        const Outcome out = writeAll(jobs, force);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [out, guarded, done] { finish(out, guarded, done); },
            Qt::QueuedConnection);
    });
}

void saveFormField(const QStringList &paths, const ChangeSet &changes,
                   const std::function<library::Facts(const QString &)> &getFacts, QObject *parent,
                   DoneCallback done)
{
    if (!hasExifTool()) {
        prompts()->inform(parent, QStringLiteral("Metadata"), exifToolMissing);
        if (done)
            done({});
        return;
    }
    static const QStringList alwaysWritten{QStringLiteral("keywords"), QStringLiteral("people"),
                                           QStringLiteral("pets")};
    std::vector<Job> jobs;
    for (const QString &path : paths) {
        const library::Facts facts = getFacts ? getFacts(path) : library::Facts();
        Job job{path, {}, facts, facts.stamp.isEmpty() ? library::stamp(path) : facts.stamp};
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            if (alwaysWritten.contains(it.key()) || fieldValues(facts, it.key()) != it.value())
                job.changes.insert(it.key(), it.value());
        if (!job.changes.isEmpty())
            jobs.push_back(std::move(job));
    }
    if (jobs.empty()) {
        if (done)
            done({});
        return;
    }
    runJobs(std::move(jobs), parent, std::move(done), false);
}

void saveFieldToPictures(const QStringList &paths, const QString &key, const QString &value, QObject *parent,
                         DoneCallback done)
{
    if (!hasExifTool()) {
        prompts()->inform(parent, QStringLiteral("Metadata"), exifToolMissing);
        return;
    }
    const QStringList values = value.isEmpty() ? QStringList() : QStringList{value};
    std::vector<Job> jobs;
    for (const QString &path : paths) {
        // The stamp first: facts read after it are never older than it says.
        const QString stamp = library::stamp(path);
        const library::Facts facts = library::factsFor(path);
        if (fieldValues(facts, key) != values)
            jobs.push_back(Job{path, {{key, values}}, facts, stamp});
    }
    if (jobs.empty()) {
        if (done)
            done({});
        return;
    }
    runJobs(std::move(jobs), parent, std::move(done), false);
}

} // namespace metadata
