// Metadata save jobs: what reaches the user (the warning's first twelve
// lines, then the conflict question), the forced second run, the paths
// handed to the caller, which pictures get a job at all, and the one queue
// that keeps two saves of a picture apart. The writer is a recorded stand-in
// here; the real ExifTool writes are tst_metadata's.
#include "IsolatedFolders.h"
#include "library/MetadataSaveJobs.h"

#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <atomic>
#include <optional>

using namespace metadata;

namespace {

struct Asked {
    QString kind; // "warn", "inform", "question"
    QString title;
    QString text;
    QString details;
    bool hadParent = false;
};

class RecordedPrompts : public SavePrompts {
public:
    QList<Asked> asked;
    bool useOurs = false;

    void warn(QObject *parent, const QString &title, const QString &text) override
    {
        asked.append({"warn", title, text, {}, parent != nullptr});
    }
    void inform(QObject *parent, const QString &title, const QString &text) override
    {
        asked.append({"inform", title, text, {}, parent != nullptr});
    }
    bool useOurValues(QObject *parent, const QString &title, const QString &text,
                      const QString &details) override
    {
        asked.append({"question", title, text, details, parent != nullptr});
        return useOurs;
    }
};

// The stand-in writer: the outcome by file name, every call recorded.
struct Call {
    QString path;
    ChangeSet changes;
    bool force = false;
};

QMutex callsLock;
QList<Call> calls;
QHash<QString, MetadataWriteResult> outcomes;

MetadataWriteResult result(int status, QStringList conflicts = {}, QString message = {}, bool sidecar = false)
{
    MetadataWriteResult r;
    r.status = status;
    r.conflicts = conflicts;
    r.message = message;
    r.sidecarInstead = sidecar;
    return r;
}

MetadataWriteResult recordedWrite(const QString &path, const ChangeSet &changes, const library::Facts &,
                                  const QString &, bool force)
{
    QMutexLocker locker(&callsLock);
    calls.append({path, changes, force});
    const QString name = path.section('/', -1);
    // Forced, a conflict is written.
    if (!outcomes.contains(name) || (force && outcomes[name].status == MetadataWriteResult::Conflict))
        return result(MetadataWriteResult::Written);
    return outcomes.value(name);
}

std::vector<Job> jobsFor(const QStringList &names)
{
    std::vector<Job> jobs;
    for (const QString &name : names)
        jobs.push_back(Job{"/pics/" + name, {{"title", {"T"}}}, {}, {}});
    return jobs;
}

// Runs the jobs and waits for `done`; nullopt when it never came.
std::optional<QStringList> run(std::vector<Job> jobs, QObject *parent = nullptr, bool force = false)
{
    std::optional<QStringList> got;
    int times = 0;
    runJobs(
        std::move(jobs), parent,
        [&](const QStringList &written) {
            got = written;
            ++times;
        },
        force);
    if (!QTest::qWaitFor([&] { return got.has_value(); }, 10000))
        return std::nullopt;
    QTest::qWait(50); // a second call would come now
    return times == 1 ? got : std::nullopt;
}

} // namespace

class SaveJobsTest : public QObject {
    Q_OBJECT

    IsolatedFolders m_folders;
    std::shared_ptr<RecordedPrompts> m_prompts = std::make_shared<RecordedPrompts>();

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        setSavePrompts(m_prompts);
        setMetadataWriterForTesting(recordedWrite);
        // Any executable stands for ExifTool: the writer is the stand-in.
        setExifToolForTesting(QStringLiteral("/bin/true"), 1000);
    }
    void init()
    {
        m_prompts->asked.clear();
        m_prompts->useOurs = false;
        QMutexLocker locker(&callsLock);
        calls.clear();
        outcomes.clear();
    }

    void noJobsStillPassThrough()
    {
        QCOMPARE(run({}), QStringList());
        QVERIFY(m_prompts->asked.isEmpty());
    }

    // Thirteen failures: one warning with the first twelve lines; a sidecar
    // written instead counts as written and is listed too.
    void failuresAreListed()
    {
        QStringList names;
        for (int i = 1; i <= 13; ++i) {
            names << QStringLiteral("f%1.jpg").arg(i);
            outcomes.insert(names.last(), result(MetadataWriteResult::Failed, {}, "ExifTool failed"));
        }
        outcomes.insert("side.jpg",
                        result(MetadataWriteResult::Written, {}, "saved to side.jpg.xmp instead", true));
        outcomes.insert("skip.jpg", result(MetadataWriteResult::Skipped, {}, "the file is empty"));
        QCOMPARE(run(jobsFor(QStringList{"ok.jpg", "side.jpg", "skip.jpg"} + names)),
                 QStringList({"/pics/ok.jpg", "/pics/side.jpg"}));
        QCOMPARE(m_prompts->asked.size(), 1);
        const Asked warning = m_prompts->asked.first();
        QCOMPARE(warning.kind, QString("warn"));
        QCOMPARE(warning.title, QString("Metadata"));
        QStringList lines{"side.jpg: saved to side.jpg.xmp instead", "skip.jpg: the file is empty"};
        for (int i = 1; i <= 10; ++i)
            lines << QStringLiteral("f%1.jpg: ExifTool failed").arg(i);
        QCOMPARE(warning.text, "15 pictures were not saved as asked:\n\n" + lines.join('\n'));
    }

    // Failures and conflicts: the warning first, then the question. "Use
    // Halvex's" writes the conflicting pictures again, forced, and `done`
    // gets both runs' paths; "Keep the files'" writes nothing more.
    void conflicts_data()
    {
        QTest::addColumn<bool>("useOurs");
        QTest::addColumn<QStringList>("written");
        QTest::newRow("Use Halvex's") << true << QStringList{"/pics/a.jpg", "/pics/c1.jpg", "/pics/c2.jpg"};
        QTest::newRow("Keep the files'") << false << QStringList{"/pics/a.jpg"};
    }
    void conflicts()
    {
        QFETCH(bool, useOurs);
        QFETCH(QStringList, written);
        m_prompts->useOurs = useOurs;
        outcomes.insert("bad.jpg", result(MetadataWriteResult::Failed, {}, "no"));
        outcomes.insert("c1.jpg", result(MetadataWriteResult::Conflict, {"title", "pets"}));
        outcomes.insert("c2.jpg", result(MetadataWriteResult::Conflict, {"rating"}));
        QCOMPARE(run(jobsFor({"c1.jpg", "a.jpg", "bad.jpg", "c2.jpg"})), written);
        QCOMPARE(m_prompts->asked.size(), 2);
        QCOMPARE(m_prompts->asked[0].kind, QString("warn"));
        const Asked question = m_prompts->asked[1];
        QCOMPARE(question.kind, QString("question"));
        QCOMPARE(question.title, QString("Changed in another app"));
        QCOMPARE(question.text, QString("2 pictures had the same fields changed in another app (ORVIK, say) "
                                        "since Halvex read them. Nothing was written to them yet."));
        // A key without a label is listed by its key.
        QCOMPARE(question.details, QString("c1.jpg: Title, pets\nc2.jpg: Rating\n\nUse Halvex's values for "
                                           "those fields, or keep what the files say?"));
        QMutexLocker locker(&callsLock);
        QStringList forced;
        for (const Call &c : calls)
            if (c.force)
                forced << c.path;
        QCOMPARE(forced, useOurs ? QStringList({"/pics/c1.jpg", "/pics/c2.jpg"}) : QStringList());
    }

    // The parent widget closes while the jobs run: the boxes come without a
    // parent and `done` is still called.
    void parentGoneMeanwhile()
    {
        outcomes.insert("bad.jpg", result(MetadataWriteResult::Failed, {}, "no"));
        auto *parent = new QObject;
        std::optional<QStringList> got;
        runJobs(
            jobsFor({"bad.jpg", "ok.jpg"}), parent, [&](const QStringList &w) { got = w; }, false);
        delete parent;
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        QCOMPARE(*got, QStringList{"/pics/ok.jpg"});
        QCOMPARE(m_prompts->asked.size(), 1);
        QVERIFY(!m_prompts->asked[0].hadParent);
    }

    // Saves run one at a time, in the order they were started: two rating
    // keys on one picture never write it at once.
    void oneQueue()
    {
        std::atomic<int> running{0}, most{0};
        QStringList order;
        setMetadataWriterForTesting([&](const QString &path, const ChangeSet &changes, const library::Facts &,
                                        const QString &, bool) {
            most = std::max(most.load(), ++running);
            QThread::msleep(30);
            {
                QMutexLocker locker(&callsLock);
                order << path + '=' + changes.value("rating").value(0);
            }
            --running;
            return result(MetadataWriteResult::Written);
        });
        int finished = 0;
        for (int i = 1; i <= 4; ++i) {
            std::vector<Job> jobs{Job{"/pics/a.jpg", {{"rating", {QString::number(i)}}}, {}, {}}};
            runJobs(
                std::move(jobs), nullptr, [&](const QStringList &) { ++finished; }, false);
        }
        QVERIFY(QTest::qWaitFor([&] { return finished == 4; }, 10000));
        setMetadataWriterForTesting(recordedWrite);
        QCOMPARE(most.load(), 1);
        QCOMPARE(order, QStringList({"/pics/a.jpg=1", "/pics/a.jpg=2", "/pics/a.jpg=3", "/pics/a.jpg=4"}));
    }

    // The form: a picture that already holds the new title gets no job;
    // keywords are written even when equal.
    void formFields()
    {
        const auto facts = [](const QString &path) {
            library::Facts f;
            f.stamp = "4|1|1";
            if (path.endsWith("b.jpg")) {
                f.title = "Barn";
                f.keywords = {"hay"};
            }
            return f;
        };
        std::optional<QStringList> got;
        saveFormField({"/pics/a.jpg", "/pics/b.jpg", "/pics/c.jpg"}, {{"title", {"Barn"}}}, facts, nullptr,
                      [&](const QStringList &w) { got = w; });
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        QCOMPARE(*got, QStringList({"/pics/a.jpg", "/pics/c.jpg"}));
        got.reset();
        {
            QMutexLocker locker(&callsLock);
            calls.clear();
        }
        saveFormField({"/pics/b.jpg"}, {{"keywords", {"hay"}}, {"title", {"Barn"}}}, facts, nullptr,
                      [&](const QStringList &w) { got = w; });
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        QCOMPARE(*got, QStringList{"/pics/b.jpg"});
        QMutexLocker locker(&callsLock);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].changes, ChangeSet({{"keywords", {"hay"}}}));
    }

    // One field for many pictures, as they are on disk: clearing the rating
    // of an unrated picture writes nothing; of a rated one, clears it.
    void fieldToPictures()
    {
        const QString unrated = m_folders.path() + "/unrated.jpg";
        const QString rated = m_folders.path() + "/rated.jpg";
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::gray);
        QVERIFY(image.save(unrated) && image.save(rated));
        QFile sidecar(rated + ".xmp");
        QVERIFY(sidecar.open(QIODevice::WriteOnly));
        sidecar.write("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"3\"/></rdf:RDF></x:xmpmeta>");
        sidecar.close();

        std::optional<QStringList> got;
        saveFieldToPictures({unrated}, "rating", {}, nullptr, [&](const QStringList &w) { got = w; });
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        QCOMPARE(*got, QStringList());
        got.reset();
        saveFieldToPictures({unrated, rated}, "rating", {}, nullptr, [&](const QStringList &w) { got = w; });
        QVERIFY(QTest::qWaitFor([&] { return got.has_value(); }, 10000));
        QCOMPARE(*got, QStringList{rated});
        QMutexLocker locker(&callsLock);
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].changes, ChangeSet({{"rating", {}}}));
    }

    // Without ExifTool: the box, nothing written; the form still hears back
    // (with nothing), the rating keys do not.
    void withoutExifTool()
    {
        setExifToolForTesting(m_folders.path() + "/no-such-exiftool", 1000);
        bool formDone = false, fieldDone = false;
        saveFormField({"/pics/a.jpg"}, {{"title", {"T"}}}, {}, nullptr,
                      [&](const QStringList &w) { formDone = w.isEmpty(); });
        saveFieldToPictures({"/pics/a.jpg"}, "rating", "3", nullptr,
                            [&](const QStringList &) { fieldDone = true; });
        QTest::qWait(100);
        setExifToolForTesting(QStringLiteral("/bin/true"), 1000);
        QVERIFY(formDone);
        QVERIFY(!fieldDone);
        QCOMPARE(m_prompts->asked.size(), 2);
        for (const Asked &a : m_prompts->asked) {
            QCOMPARE(a.kind, QString("inform"));
            QCOMPARE(a.text,
                     QString("Saving needs ExifTool, which Halvex uses from ORVIK: install ORVIK, or put "
                             "exiftool.exe in a tools folder beside Halvex."));
        }
        QMutexLocker locker(&callsLock);
        QVERIFY(calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(SaveJobsTest)
#include "tst_savejobs.moc"
