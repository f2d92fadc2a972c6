// Batch rename: pattern expansion, followers (sidecars, edits beside the
// picture and in the fallback folder), putting a picture back when a
// follower cannot move, undoing the last rename, and the collections that
// follow both.
#include "IsolatedFolders.h"
#include "library/BatchRename.h"
#include "library/collections/Store.h"
#include "platform/AppSettings.h"
#include "recipe/EditsFile.h"

#include "TestFiles.h"
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace metadata;

namespace {

// A file with a byte in it, its folder made.
void touchFile(const QString &path, const QByteArray &bytes = "x")
{
    testfiles::writeFile(path, bytes);
}

// Hidden files are listed too, so an edits file whose name starts with a dot would still be
// compared. The names are sorted again because QDir orders them without regard to case, while the
// expected lists are ordered by QStringList::sort, which is case-sensitive.
QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

// The slots share the rename memory behind rememberRename, hasLastRename and undoLastRename, which
// lives outside this class. Qt Test runs them in the order they are declared, so a slot that
// checks the memory has to set it first.
class RenameTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders_;

    // The folder is made but not emptied, so two slots must not pass the same name: files left by
    // one would show up in the other's filesIn.
    QString fresh(const QString &name)
    {
        const QString folder = folders_.path() + "/" + name;
        QDir().mkpath(folder);
        return folder;
    }

private slots:
    // The control characters row fixes the order of the steps: " a\tb\n " first becomes " a_b_ "
    // and is then trimmed to "a_b_". Trimming first would swallow the newline and give "a_b". In
    // the last row {name} brings in the text "{n}", which is then filled in as well, so number 7
    // at width 3 gives 007.
    void expand_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("name");
        QTest::newRow("date and name") << "{date} {name}"
                                       << "IMG_0412.CR2" << 1 << 3 << "2024-06-30 IMG_0412.CR2";
        QTest::newRow("camera fallback") << "{camera}-{n}"
                                         << "a.jpg" << 2 << 3 << "camera-002.jpg";
        QTest::newRow("unsafe characters") << "a/b:c"
                                           << "x.NEF" << 1 << 3 << "a_b_c.NEF";
        QTest::newRow("control characters") << " a\tb\n "
                                            << "x.jpg" << 1 << 3 << "a_b_.jpg";
        QTest::newRow("wide number") << "{n}"
                                     << "x.jpg" << 1004 << 4 << "1004.jpg";
        QTest::newRow("placeholder in the name") << "{name}"
                                                 << "{n}.jpg" << 7 << 3 << "007.jpg";
    }
    void expand()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, file);
        QFETCH(int, number);
        QFETCH(int, width);
        QFETCH(QString, name);
        const QString path = fresh("expand") + "/" + file;
        touchFile(path);
        // A file's own time stands in for a capture time it lacks (local day).
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Half an hour before midnight tells the local day from the UTC one: at UTC-3 this moment
        // is already 1 July in UTC, and the date row would then fail. The time can be set only
        // while the file is open.
        QVERIFY(
            f.setFileTime(QDateTime(QDate(2024, 6, 30), QTime(23, 30)), QFileDevice::FileModificationTime));
        f.close();
        QCOMPARE(expandRenamePattern(pattern, path, number, width), name);
    }

    void widths()
    {
        // The width fits the highest number but is at least 3. Here 12 needs two digits and gets
        // three, while 995 and 10 together reach 1004, which needs four.
        QCOMPARE(renameNumberWidth(12, 1), 3);
        QCOMPARE(renameNumberWidth(995, 10), 4);
        QCOMPARE(renameNumberWidth(0, 0), 3);
    }

    // The CR2 takes along both sidecar spellings, IMG_1.CR2.xmp and IMG_1.xmp, and its edits file.
    // The JPG does not take IMG_2.xmp, so that name stays in the expected list after the rename.
    void followersMoveAndComeBack()
    {
        const QString d = fresh("follow");
        touchFile(d + "/IMG_1.CR2");
        touchFile(d + "/IMG_1.CR2.xmp");
        touchFile(d + "/IMG_1.xmp");
        touchFile(editsFilePath(d + "/IMG_1.CR2"));
        touchFile(d + "/IMG_2.JPG");
        touchFile(d + "/IMG_2.xmp");
        const QStringList before = filesIn(d);
        QStringList failures;
        Renamed renamed =
            renamePictures({{d + "/IMG_1.CR2", d + "/A.CR2"}, {d + "/IMG_2.JPG", d + "/B.JPG"}}, &failures);
        QVERIFY(failures.isEmpty());
        QCOMPARE(renamed.size(), 2);
        QStringList expected{"A.CR2", "A.CR2.xmp", QFileInfo(editsFilePath(d + "/A.CR2")).fileName(),
                             "A.xmp", "B.JPG",     "IMG_2.xmp"};
        expected.sort();
        QCOMPARE(filesIn(d), expected);
        // The pairs are handed over by hand after renamePictures; the slots that use
        // renameByPattern go straight to the undo. A successful undo empties the memory, so it
        // cannot run twice.
        rememberRename(renamed);
        QVERIFY(hasLastRename());
        const Renamed undone = undoLastRename(&failures);
        QVERIFY(failures.isEmpty());
        QCOMPARE(undone.size(), 2);
        QCOMPARE(filesIn(d), before);
        QVERIFY(!hasLastRename());
    }

    // A.xmp is taken, so IMG_1.xmp cannot follow the picture to its new name, and the picture goes
    // back along with what had already moved. The second pair starts from IMG_1.CR2 again, which
    // works because the first pair left it in place.
    void blockedFollowerPutsThePictureBack()
    {
        const QString d = fresh("blocked");
        touchFile(d + "/IMG_1.CR2");
        touchFile(d + "/IMG_1.CR2.xmp");
        touchFile(d + "/IMG_1.xmp");
        touchFile(d + "/A.xmp", "someone else's");
        touchFile(d + "/C.CR2");
        const QStringList before = filesIn(d);
        QStringList failures;
        const Renamed renamed =
            renamePictures({{d + "/IMG_1.CR2", d + "/A.CR2"}, {d + "/IMG_1.CR2", d + "/C.CR2"}}, &failures);
        QVERIFY(renamed.isEmpty());
        QCOMPARE(failures,
                 (QStringList{"IMG_1.CR2: could not be renamed", "IMG_1.CR2: C.CR2 is there already"}));
        QCOMPARE(filesIn(d), before);
    }

    void fallbackEditsFollow()
    {
        const QString d = fresh("fallback");
        touchFile(d + "/P.NEF");
        const QString oldEdits = fallbackEditsFilePath(d + "/P.NEF");
        // An empty path would mean there is no fallback place for this picture, and the write
        // below would have nowhere to go.
        QVERIFY(!oldEdits.isEmpty());
        touchFile(oldEdits, "{\"recipe\":{}}");
        QStringList failures;
        renameByPattern({d + "/P.NEF"}, "Q", 1, &failures);
        QVERIFY(failures.isEmpty());
        QVERIFY(QFile::exists(d + "/Q.NEF"));
        // The fallback path depends on the picture's name, so the edits must leave the old path
        // and turn up at the one worked out for Q.NEF.
        QVERIFY(!QFile::exists(oldEdits));
        QVERIFY(QFile::exists(fallbackEditsFilePath(d + "/Q.NEF")));
    }

    void patternTwiceAndUndoOfAGoneFile()
    {
        const QString d = fresh("twice");
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            touchFile(d + "/" + name);
        QStringList failures;
        // Same name twice: the second is "there already".
        Renamed renamed = renameByPattern({d + "/a.jpg", d + "/b.jpg"}, "same", 1, &failures);
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(failures, QStringList{"b.jpg: same.jpg is there already"});
        // Cleared so that the check after the undo is not met by the message from the first
        // rename.
        failures.clear();
        renamed = renameByPattern({d + "/b.jpg", d + "/c.jpg"}, "n{n}", 1, &failures);
        QCOMPARE(renamed.size(), 2);
        // A renamed picture that has since gone is passed over without a failure, and the undo
        // returns just the pair it did move, from the new name back to the old.
        QFile::remove(d + "/n001.jpg");
        const Renamed undone = undoLastRename(&failures);
        QVERIFY(failures.isEmpty());
        QCOMPARE(undone, (Renamed{{d + "/n002.jpg", d + "/c.jpg"}}));
        // Nothing renamed keeps the earlier memory.
        rememberRename({{d + "/x", d + "/y"}});
        // The pattern gives c.jpg the name it already has, so nothing moves and the made-up pair
        // stays remembered. It is still there when this slot ends; the next slot's rename replaces
        // it before undoing.
        renameByPattern({d + "/c.jpg"}, "{name}", 1, &failures);
        QVERIFY(hasLastRename());
    }

    // A rename and its undo move the picture in every collection that holds
    // it, in its place, in the store on disk; a collection that already held
    // the new name keeps it once, the catalog link's record stays, and a
    // rename of pictures in no collection leaves the store unwritten.
    void collectionsFollowTheRename()
    {
        const QString d = fresh("collections");
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg", "loose.jpg"})
            touchFile(d + "/" + name);
        const QString store = d + "/collections.json";
        testfiles::writeFile(store, QStringLiteral(R"({"collections": [
  {"id": "lake", "name": "Lake trip", "kind": "collection", "files": ["%1/a.jpg", "%1/b.jpg", "%1/c.jpg"]},
  {"id": "best", "name": "Best", "kind": "collection", "files": ["%1/b.jpg", "%1/n002.jpg"],
   "orvikId": 4, "syncedName": "Best", "synced": ["%1/b.jpg"]},
  {"id": "smart", "name": "Sunsets", "kind": "smart", "files": ["%1/a.jpg"]},
  {"id": "trips", "name": "Trips", "kind": "set"}]})")
                                        .arg(d)
                                        .toUtf8());
        // The variable has to be set before the reload, which then reads the store from this path.
        qputenv("HALVEX_COLLECTIONS_FILE", store.toUtf8());
        collections::reload();
        // Returns a copy of the list after reading the store again, so a change held just in
        // memory would not pass. The "(missing)" entry tells a collection that is gone from one
        // that is empty.
        const auto filesOf = [](const char *id) {
            collections::reload(); // what the file holds
            const collections::Collection *c = collections::find(QString::fromLatin1(id));
            return c ? c->files : QStringList{"(missing)"};
        };

        QStringList failures;
        QCOMPARE(renameByPattern({d + "/a.jpg", d + "/b.jpg"}, "n{n}", 1, &failures).size(), 2);
        QVERIFY(failures.isEmpty());
        QCOMPARE(filesOf("lake"), (QStringList{d + "/n001.jpg", d + "/n002.jpg", d + "/c.jpg"}));
        QCOMPARE(filesOf("best"), QStringList{d + "/n002.jpg"});
        QCOMPARE(filesOf("smart"), QStringList{d + "/n001.jpg"});
        // The synced list keeps the old path on purpose of the check: it belongs to the link's
        // record, not to the files shown.
        QCOMPARE(collections::find(QStringLiteral("best"))->synced, QStringList{d + "/b.jpg"});
        QCOMPARE(collections::find(QStringLiteral("best"))->orvikId, qint64(4));

        QVERIFY(undoLastRename(&failures).size() == 2 && failures.isEmpty());
        QCOMPARE(filesOf("lake"), (QStringList{d + "/a.jpg", d + "/b.jpg", d + "/c.jpg"}));
        // The merged entry cannot be split again: best began with b.jpg and n002.jpg, held
        // n002.jpg alone after the rename, and gets b.jpg alone from the undo.
        QCOMPARE(filesOf("best"), QStringList{d + "/b.jpg"});
        QCOMPARE(filesOf("smart"), QStringList{d + "/a.jpg"});

        // The spy starts after the undo, so the signals of the earlier writes are not counted.
        QSignalSpy written(collections::notifier(), &collections::Notifier::changed);
        QCOMPARE(renameByPattern({d + "/loose.jpg"}, "free", 1, &failures).size(), 1);
        QCOMPARE(written.size(), 0);
        // Unset first, then reload, so that the collections in memory no longer come from this
        // slot's store.
        qunsetenv("HALVEX_COLLECTIONS_FILE");
        collections::reload();
    }

    // The undo's warning lists at most 12 failures under its heading.
    void undoWarningKeepsTwelveLines()
    {
        QStringList failures;
        for (int i = 1; i <= 14; ++i)
            failures << QStringLiteral("p%1.jpg: could not be renamed").arg(i);
        const QString text = undoFailureText(failures);
        QVERIFY(text.startsWith("Some could not be put back:\n\np1.jpg: could not be renamed\n"));
        QVERIFY(text.endsWith("\np12.jpg: could not be renamed"));
        // Two line breaks follow the heading and eleven separate the twelve lines, so no closing
        // line counts the two failures left out.
        QCOMPARE(text.count('\n'), 2 + 11);
        QCOMPARE(undoFailureText({"a.jpg: could not be renamed"}),
                 QString("Some could not be put back:\n\na.jpg: could not be renamed"));
    }
};

QTEST_MAIN(RenameTest)
#include "tst_rename.moc"
