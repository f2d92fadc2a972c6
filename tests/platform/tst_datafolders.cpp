// The data folder: where caches and models live, and the move of them into a
// newly chosen folder at start-up, which must never lose a file.

#include "platform/AppSettings.h"
#include "platform/DataFolderMove.h"
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Makes the parent folders first, so tests can name deep paths directly. A failed open marks the
// running test as failed but returns from this helper alone; the caller carries on. The file is
// closed on return, so its full size is on disk for the code that follows.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(content);
}

// The marker for a file that cannot be opened keeps it apart from an empty one, so a comparison
// with empty content still fails when the file is gone.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Tests moveFolder directly on small trees, then the start-up path that calls for a move:
// scheduleDataFolderMove stores the wish in the settings and applyPendingDataFolderMove carries it
// out. The tests share one settings store and one process environment, so init() has to reset both
// before each test.
class TestDataFolders : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void dataFolderCandidates();
    void moveFolderMovesEverythingAndCountsBytes();
    void moveFolderMeetsNamesAlreadyTaken_data();
    void moveFolderMeetsNamesAlreadyTaken();
    void moveFolderKeepsWhatItCannotMove();
    void moveFolderRefusesTargetInsideSource();
    void pendingMoveBringsCachesAndModels();
    void pendingMoveWithoutMoving();
    void pendingFolderEqualToCurrent();
    void pendingFolderInsideThumbnails();
    void pendingFolderThatCannotBeMade();

private:
    QString path(const QString &name) const { return QDir(work_->path()).filePath(name); }
    void fillOldData(const QString &folder);
    // Holds the redirected settings, cache and data locations for the whole run, whereas work_ is
    // replaced before each test.
    QTemporaryDir root_;
    std::unique_ptr<QTemporaryDir> work_;
};

// Points settings and standard locations into root_, so the user's own are left alone. This has to
// happen before the first appSettings() call, because QSettings::setPath does not affect QSettings
// objects that already exist. The application name is set here too, since the standard cache and
// data paths contain it.
void TestDataFolders::initTestCase()
{
    QVERIFY(root_.isValid());
    QCoreApplication::setApplicationName(QStringLiteral("Halvex"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       root_.filePath(QStringLiteral("config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(root_.filePath(QStringLiteral("cache"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath(QStringLiteral("data"))));
    qunsetenv("HALVEX_DATA_FOLDER");
}

// Assigning the new QTemporaryDir destroys the previous one, which removes the last test's files.
// The three keys outlive a test in the shared settings, so a pending move or chosen folder would
// otherwise leak into the next one.
void TestDataFolders::init()
{
    work_ = std::make_unique<QTemporaryDir>();
    for (const char *key : {"dataFolder", "dataFolderPending", "dataFolderMove"})
        appSettings()->remove(QString::fromLatin1(key));
    qunsetenv("HALVEX_DATA_FOLDER");
}

// Walks through the sources of the data folder in one test: first the setting alone, then the
// environment variable on top of it. The setting stays in place throughout, so each empty result
// also shows that a set variable does not fall back to it.
void TestDataFolders::dataFolderCandidates()
{
    const QString chosen = path(QStringLiteral("chosen"));
    appSettings()->setValue(QStringLiteral("dataFolder"), chosen);
    QCOMPARE(dataFolder(), chosen);
    QVERIFY(QFileInfo(chosen).isDir()); // made on demand
    QCOMPARE(cacheFolder(), chosen);
    QCOMPARE(modelsFolder(), chosen + QStringLiteral("/models"));

    // The variable wins over the setting, even when empty.
    qputenv("HALVEX_DATA_FOLDER", "");
    // An empty variable means no data folder, and then caches and models go to their separate
    // standard locations instead of sharing one parent.
    QCOMPARE(dataFolder(), QString());
    QCOMPARE(cacheFolder(), QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    QCOMPARE(modelsFolder(), QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                 QStringLiteral("/models"));

    // A folder that cannot be made (its parent is a regular file) is no data folder.
    writeFile(path(QStringLiteral("plain")), "x");
    qputenv("HALVEX_DATA_FOLDER", QFile::encodeName(path(QStringLiteral("plain/data"))));
    QCOMPARE(dataFolder(), QString());

    // A relative one counts from the working folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(work_->path());
    qputenv("HALVEX_DATA_FOLDER", "rel/./data");
    const QString relative = dataFolder();
    // The working folder is process-wide, so it is put back before the comparison: a failing
    // QCOMPARE returns at once and would leave later tests running inside work_. The call to
    // dataFolder() has to come before this line, while the relative path still counts from work_.
    QDir::setCurrent(before);
    QCOMPARE(relative, QFileInfo(path(QStringLiteral("rel/data"))).absoluteFilePath());
}

void TestDataFolders::moveFolderMovesEverythingAndCountsBytes()
{
    const QString source = path(QStringLiteral("src"));
    const QString target = path(QStringLiteral("dst"));
    writeFile(source + QStringLiteral("/a.jpg"), QByteArray(100, 'a'));
    writeFile(source + QStringLiteral("/.hidden"), QByteArray(50, 'h'));
    writeFile(source + QStringLiteral("/deep/er/b.bin"), QByteArray(250, 'b'));
    writeFile(source + QStringLiteral("/.dot/c.bin"), QByteArray(100, 'c'));
    // The same file already at the target: the source copy goes.
    writeFile(target + QStringLiteral("/deep/er/b.bin"), QByteArray(250, 'b'));

    // The sum is 100 + 50 + 250 + 100. It includes the hidden file and the file in the hidden
    // folder; without those two it would be 350.
    QCOMPARE(folderSize(source), qint64(500));
    QCOMPARE(folderSize(path(QStringLiteral("none"))), qint64(0));

    QList<int> progress;
    qint64 handled = 0;
    // The total passed in is 1000 although the source holds 500 bytes, as when this folder is one
    // of several in a larger move. Progress therefore ends at 500 permille, not 1000.
    const MoveOutcome outcome = moveFolder(
        source, target, [&](int permille) { progress << permille; }, &handled, 1000);
    QVERIFY(outcome.ok());
    QCOMPARE(handled, qint64(500));
    // One report per file, including b.bin, which is dropped as a duplicate and still counts as
    // handled.
    QCOMPARE(progress.size(), 4);
    QCOMPARE(progress.last(), 500); // bytes handled * 1000 / total
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));

    QVERIFY(!QFileInfo::exists(source));
    QCOMPARE(readFile(target + QStringLiteral("/a.jpg")), QByteArray(100, 'a'));
    QCOMPARE(readFile(target + QStringLiteral("/.hidden")), QByteArray(50, 'h'));
    QCOMPARE(readFile(target + QStringLiteral("/.dot/c.bin")), QByteArray(100, 'c'));
    QCOMPARE(readFile(target + QStringLiteral("/deep/er/b.bin")), QByteArray(250, 'b'));
    // A lone entry shows that the duplicate was recognised and not stored again as "b (2).bin".
    QCOMPARE(QDir(target + QStringLiteral("/deep/er")).entryList(QDir::Files).size(), 1);
}

void TestDataFolders::moveFolderMeetsNamesAlreadyTaken_data()
{
    QTest::addColumn<QString>("name");
    // What tells the two cases apart is null, not empty: QByteArray() asks for a folder, while
    // QByteArray("") is empty but not null and asks for a file of zero bytes.
    QTest::addColumn<QByteArray>("atTarget"); // empty: a folder of that name is there
    QTest::addColumn<QStringList>("alsoAtTarget");
    QTest::addColumn<QString>("keptAs"); // empty: the two were the same file

    const QByteArray model("weights of the model");
    QTest::newRow("same bytes") << "m.onnx" << model << QStringList() << QString();
    // Both contents are 20 bytes long and differ in the last one, so comparing sizes alone would
    // take them for the same file and lose the source.
    QTest::newRow("same size, other bytes")
        << "m.onnx" << QByteArray("weights of the mode!") << QStringList() << "m (2).onnx";
    QTest::newRow("other size") << "m.onnx" << QByteArray("old") << QStringList() << "m (2).onnx";
    QTest::newRow("empty at the target") << "m.onnx" << QByteArray("") << QStringList() << "m (2).onnx";
    QTest::newRow("second name taken too")
        << "m.onnx" << QByteArray("old") << QStringList{"m (2).onnx"} << "m (3).onnx";
    // The number goes before the last dot, not the first.
    QTest::newRow("several dots") << "cache.tar.gz" << QByteArray("old") << QStringList()
                                  << "cache.tar (2).gz";
    QTest::newRow("no suffix") << "LICENSE" << QByteArray("old") << QStringList() << "LICENSE (2)";
    // A leading dot does not start a suffix, so the number goes at the end and the file stays
    // hidden.
    QTest::newRow("hidden") << ".index" << QByteArray("old") << QStringList() << ".index (2)";
    QTest::newRow("a folder of that name") << "m.onnx" << QByteArray() << QStringList() << "m (2).onnx";
}

// A file of the same name at the target is never lost and never loses the
// source: only the same bytes count as the same file.
void TestDataFolders::moveFolderMeetsNamesAlreadyTaken()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, atTarget);
    QFETCH(QStringList, alsoAtTarget);
    QFETCH(QString, keptAs);

    // Has to equal the model literal in the _data slot, or the "same bytes" row would no longer
    // describe identical files.
    const QByteArray moved("weights of the model");
    const QString source = path(QStringLiteral("models"));
    const QString target = path(QStringLiteral("new/models"));
    writeFile(source + QLatin1Char('/') + name, moved);
    if (atTarget.isNull())
        QVERIFY(QDir().mkpath(target + QLatin1Char('/') + name));
    else
        writeFile(target + QLatin1Char('/') + name, atTarget);
    for (const QString &other : alsoAtTarget)
        writeFile(target + QLatin1Char('/') + other, "taken");

    qint64 handled = 0;
    const MoveOutcome outcome = moveFolder(source, target, {}, &handled, folderSize(source));
    QVERIFY(outcome.ok());
    QVERIFY(!QFileInfo::exists(source));
    if (!atTarget.isNull())
        QCOMPARE(readFile(target + QLatin1Char('/') + name), atTarget);
    for (const QString &other : alsoAtTarget)
        QCOMPARE(readFile(target + QLatin1Char('/') + other), QByteArray("taken"));
    // Builds the complete list of names the target may hold, so a stray copy or a leftover
    // temporary file fails the test as surely as a lost one.
    QStringList expected = alsoAtTarget;
    expected << name;
    if (!keptAs.isEmpty()) {
        QCOMPARE(readFile(target + QLatin1Char('/') + keptAs), moved);
        expected << keptAs;
    } else {
        QCOMPARE(readFile(target + QLatin1Char('/') + name), moved);
    }
    // QDir::Hidden is needed for the ".index" row. Both lists are then sorted the same way,
    // because entryList has its own order.
    QStringList present = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    present.sort();
    expected.sort();
    QCOMPARE(present, expected);
}

// One file that cannot be moved must not stop the others: sky.onnx still goes across, while
// model.onnx stays readable at the source and is reported.
void TestDataFolders::moveFolderKeepsWhatItCannotMove()
{
    const QString source = path(QStringLiteral("models"));
    const QString target = path(QStringLiteral("new/models"));
    writeFile(source + QStringLiteral("/denoise/model.onnx"), "weights");
    writeFile(source + QStringLiteral("/sky.onnx"), "sky");
    // The target's "denoise" is a regular file: nothing can go below it.
    writeFile(target + QStringLiteral("/denoise"), "in the way");

    qint64 handled = 0;
    const MoveOutcome outcome = moveFolder(source, target, {}, &handled, folderSize(source));
    QCOMPARE(outcome.failedFiles, 1);
    QCOMPARE(outcome.notes.size(), 1);
    QVERIFY(!outcome.ok());
    // 7 bytes of "weights" plus 3 of "sky": a file that failed counts as handled too, so progress
    // can still reach its end.
    QCOMPARE(handled, qint64(10));

    QCOMPARE(readFile(source + QStringLiteral("/denoise/model.onnx")), QByteArray("weights"));
    QCOMPARE(readFile(target + QStringLiteral("/sky.onnx")), QByteArray("sky"));
    QVERIFY(!QFileInfo::exists(source + QStringLiteral("/sky.onnx")));
}

// The targets are a child of the source, the same child reached through a symbolic link, and the
// source itself. The link case needs resolved paths, since the two path strings share no prefix
// that gives it away. For the source itself, the rule that drops a source file already present at
// the target would delete the single copy.
void TestDataFolders::moveFolderRefusesTargetInsideSource()
{
    const QString source = path(QStringLiteral("Thumbnails"));
    writeFile(source + QStringLiteral("/t.jpg"), "t");
    QVERIFY(QFile::link(source, path(QStringLiteral("alias"))));

    for (const QString &target :
         {source + QStringLiteral("/new"), path(QStringLiteral("alias/new")), source}) {
        qint64 handled = 0;
        const MoveOutcome outcome = moveFolder(source, target, {}, &handled, 1);
        QVERIFY2(!outcome.ok(), qPrintable(target));
        QCOMPARE(readFile(source + QStringLiteral("/t.jpg")), QByteArray("t"));
    }
}

// Makes folder the current data folder and fills it with the program's four subfolders plus one
// foreign file. Call it before scheduling a move, which starts from this setting.
void TestDataFolders::fillOldData(const QString &folder)
{
    appSettings()->setValue(QStringLiteral("dataFolder"), folder);
    writeFile(folder + QStringLiteral("/Thumbnails/t1.jpg"), "t1");
    writeFile(folder + QStringLiteral("/Thumbnails/.index"), "ix");
    writeFile(folder + QStringLiteral("/Previews/p1.jxl"), "p1");
    writeFile(folder + QStringLiteral("/QuickPreviews/q1.jxl"), "q1");
    writeFile(folder + QStringLiteral("/models/denoise/model.onnx"), "weights");
    writeFile(folder + QStringLiteral("/notes.txt"), "the user's own file");
}

void TestDataFolders::pendingMoveBringsCachesAndModels()
{
    const QString old = path(QStringLiteral("old"));
    const QString fresh = path(QStringLiteral("fresh"));
    fillOldData(old);
    // The trailing "/./" checks that the path is cleaned before it is stored; the next line
    // expects the plain form.
    scheduleDataFolderMove(fresh + QStringLiteral("/./"), true);
    QCOMPARE(appSettings()->value(QStringLiteral("dataFolderPending")).toString(), fresh);

    QString openedFor;
    QList<int> progress;
    // The callback gets the target folder and returns the function that receives the progress, so
    // a caller can open a window for the move at that moment.
    const MoveOutcome outcome = applyPendingDataFolderMove([&](const QString &folder) -> MoveProgress {
        openedFor = folder;
        return [&](int permille) { progress << permille; };
    });
    QVERIFY(outcome.ok());
    QCOMPARE(openedFor, fresh);
    QCOMPARE(progress.last(), 1000);

    QCOMPARE(appSettings()->value(QStringLiteral("dataFolder")).toString(), fresh);
    // Both pending keys have to go once the move is applied, or the next start would begin it
    // again.
    QVERIFY(!appSettings()->contains(QStringLiteral("dataFolderPending")));
    QVERIFY(!appSettings()->contains(QStringLiteral("dataFolderMove")));
    for (const char *file : {"Thumbnails/t1.jpg", "Thumbnails/.index", "Previews/p1.jxl",
                             "QuickPreviews/q1.jxl", "models/denoise/model.onnx"}) {
        QVERIFY2(QFileInfo::exists(QDir(fresh).filePath(QString::fromLatin1(file))), file);
        QVERIFY2(!QFileInfo::exists(QDir(old).filePath(QString::fromLatin1(file))), file);
    }
    // Only the program's own folders move.
    QCOMPARE(readFile(old + QStringLiteral("/notes.txt")), QByteArray("the user's own file"));

    // Applied once: a second start finds nothing pending.
    bool opened = false;
    applyPendingDataFolderMove([&](const QString &) -> MoveProgress {
        opened = true;
        return {};
    });
    QVERIFY(!opened);
}

// With the second argument false the data folder changes but the files stay behind, and the
// progress callback is not asked for at all.
void TestDataFolders::pendingMoveWithoutMoving()
{
    const QString old = path(QStringLiteral("old"));
    const QString fresh = path(QStringLiteral("fresh"));
    fillOldData(old);
    scheduleDataFolderMove(fresh, false);

    bool opened = false;
    QVERIFY(applyPendingDataFolderMove([&](const QString &) -> MoveProgress {
                opened = true;
                return {};
            }).ok());
    QVERIFY(!opened);
    QCOMPARE(dataFolder(), fresh);
    QVERIFY(QFileInfo(fresh).isDir());
    QCOMPARE(readFile(old + QStringLiteral("/Thumbnails/t1.jpg")), QByteArray("t1"));
    QCOMPARE(readFile(old + QStringLiteral("/models/denoise/model.onnx")), QByteArray("weights"));
}

// Moving a folder onto itself has to be caught early: every file would meet its own bytes at the
// target and count as a duplicate to remove.
void TestDataFolders::pendingFolderEqualToCurrent()
{
    const QString old = path(QStringLiteral("old"));
    fillOldData(old);
    scheduleDataFolderMove(old, true);

    QList<int> progress;
    QVERIFY(applyPendingDataFolderMove([&](const QString &) -> MoveProgress {
                return [&](int permille) { progress << permille; };
            }).ok());
    QCOMPARE(progress, QList<int>{1000}); // nothing moved, the bar just ends
    QCOMPARE(dataFolder(), old);
    QCOMPARE(readFile(old + QStringLiteral("/Thumbnails/t1.jpg")), QByteArray("t1"));
    QCOMPARE(readFile(old + QStringLiteral("/models/denoise/model.onnx")), QByteArray("weights"));
}

// Moving Thumbnails to a place below itself is refused, but that stops neither the other folders
// nor the switch to the new data folder.
void TestDataFolders::pendingFolderInsideThumbnails()
{
    const QString old = path(QStringLiteral("old"));
    const QString inside = old + QStringLiteral("/Thumbnails/new");
    fillOldData(old);
    scheduleDataFolderMove(inside, true);

    const MoveOutcome outcome = applyPendingDataFolderMove({});
    QVERIFY(!outcome.ok()); // the skipped folder is reported
    // No single file failed here, so ok() has to take the notes or a similar sign into account,
    // not just this count.
    QCOMPARE(outcome.failedFiles, 0);
    QCOMPARE(dataFolder(), inside);
    // The thumbnails stay where they were; the rest moved in.
    QCOMPARE(readFile(old + QStringLiteral("/Thumbnails/t1.jpg")), QByteArray("t1"));
    QCOMPARE(readFile(inside + QStringLiteral("/Previews/p1.jxl")), QByteArray("p1"));
    QCOMPARE(readFile(inside + QStringLiteral("/models/denoise/model.onnx")), QByteArray("weights"));
}

// A target below a regular file cannot be created. The wish is then dropped, the old folder stays
// in force, and the outcome still counts as ok, unlike the skipped folder in the test above.
void TestDataFolders::pendingFolderThatCannotBeMade()
{
    const QString old = path(QStringLiteral("old"));
    fillOldData(old);
    writeFile(path(QStringLiteral("file")), "x");
    scheduleDataFolderMove(path(QStringLiteral("file/data")), true);

    QVERIFY(applyPendingDataFolderMove({}).ok());
    QCOMPARE(dataFolder(), old);
    QVERIFY(!appSettings()->contains(QStringLiteral("dataFolderPending")));
    QCOMPARE(readFile(old + QStringLiteral("/Thumbnails/t1.jpg")), QByteArray("t1"));
}

QTEST_GUILESS_MAIN(TestDataFolders)
#include "tst_datafolders.moc"
