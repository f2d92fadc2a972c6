// Snapshots kept in the open picture's edits file, and the sync of its
// settings into the edits files of other pictures, with failed writes.

#include "DocumentRig.h"
#include "IsolatedFolders.h"

#include "recipe/EditsFile.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Blocks the fallback place of edits files: a regular file where its folder
// must go. Removed again when done.
struct BlockedFallback {
    QString path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Sidecars";
    bool made = false;
    BlockedFallback()
    {
        QDir(path).removeRecursively();
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        made = f.open(QIODevice::WriteOnly);
    }
    ~BlockedFallback() { QFile::remove(path); }
};

QStringList namesOf(const std::vector<Snapshot> &list)
{
    QStringList names;
    for (const Snapshot &s : list)
        names << s.name;
    return names;
}

} // namespace

class DocumentSnapshotsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void takeReplaceAndDelete();
    void fullListRefusesANewSnapshot();
    void restoreIsOneStepWithLocalWork();
    void failedSnapshotWriteLosesNothing();
    void syncKeepsEachPicturesLocalWork();
    void syncCountsAndFailures();

private:
    QString picture(const QString &name) { return makePictureFile(QDir(dir.path()), name); }
    QTemporaryDir dir;
};

void DocumentSnapshotsTest::initTestCase()
{
    QVERIFY(dir.isValid());
    isolateFolders(dir.path());
    qputenv("HALVEX_PRESETS_DIR", dir.filePath("presets").toUtf8());
}

void DocumentSnapshotsTest::takeReplaceAndDelete()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    QVERIFY(rig.doc->snapshotNames().isEmpty());
    const QString path = picture("snap.raw");
    QVERIFY(rig.openAndSettle(path));
    QSignalSpy saved(rig.doc.get(), &Document::editsSaved);

    Recipe r = rig.doc->currentLook().recipe;
    r.grade = 120;
    rig.commitEdit(r);
    rig.doc->takeSnapshot("  First ");
    QCOMPARE(rig.doc->status(), QStringLiteral("Snapshot “First” taken"));
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), path);
    QVERIFY(*rig.doc->lastSavedLook() == rig.doc->currentLook());
    QCOMPARE(loadEdits(path)->recipe.grade, 120.0);

    r.grade = 125;
    rig.commitEdit(r);
    rig.doc->takeSnapshot("Second");
    r.grade = 130;
    rig.commitEdit(r);
    rig.doc->takeSnapshot("First"); // a taken name moves to the end
    QCOMPARE(rig.doc->snapshotNames(), (QStringList{"Second", "First"}));
    const auto list = loadSnapshots(path);
    QCOMPARE(list.back().look.recipe.grade, 130.0);

    for (const QString blank : {"", "   "})
        rig.doc->takeSnapshot(blank);
    QCOMPARE(rig.doc->snapshotNames(), (QStringList{"Second", "First"}));

    rig.doc->deleteSnapshot("first"); // names are case-sensitive
    QCOMPARE(rig.doc->snapshotNames(), (QStringList{"Second", "First"}));
    rig.doc->deleteSnapshot("Second");
    QCOMPARE(namesOf(loadSnapshots(path)), QStringList{"First"});
    QVERIFY(rig.doc->error().isEmpty());
}

// At the bound a new snapshot is refused with the reason and nothing is
// written; one taken under a name already there still takes its place.
void DocumentSnapshotsTest::fullListRefusesANewSnapshot()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    const QString path = picture("full.raw");
    QVERIFY(rig.openAndSettle(path));
    for (int i = 0; i < maxSnapshots; ++i)
        rig.doc->takeSnapshot(QString("S%1").arg(i));
    QCOMPARE(rig.doc->snapshotNames().size(), maxSnapshots);
    QVERIFY(rig.doc->error().isEmpty());
    QFile file(editsFilePath(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    rig.doc->takeSnapshot("One more");
    QVERIFY2(rig.doc->error().contains("a picture keeps at most 200 snapshots: delete one first"),
             qPrintable(rig.doc->error()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    file.close();

    Recipe r = rig.doc->currentLook().recipe;
    r.grade = 140;
    rig.commitEdit(r);
    rig.doc->takeSnapshot("S3");
    QCOMPARE(rig.doc->snapshotNames().size(), maxSnapshots);
    QCOMPARE(rig.doc->snapshotNames().last(), QString("S3"));
    QCOMPARE(loadSnapshot(path, "S3")->recipe.grade, 140.0);
}

void DocumentSnapshotsTest::restoreIsOneStepWithLocalWork()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    QVERIFY(rig.openAndSettle(picture("restore.raw")));
    Recipe r = withLocalWork(rig.doc->currentLook().recipe, "snap", 0.25);
    r.grade = 99;
    rig.commitEdit(r);
    const Look snapped = rig.doc->currentLook();
    rig.doc->takeSnapshot("Masked");

    Recipe later = withLocalWork(r, "later", 0.75);
    later.grade = 150;
    rig.commitEdit(later);
    const Look before = rig.doc->currentLook();
    const std::size_t steps = rig.steps();

    rig.doc->restoreSnapshot("Missing");
    QCOMPARE(rig.steps(), steps);
    QVERIFY(rig.doc->currentLook() == before);

    rig.doc->setShowBefore(true);
    rig.doc->restoreSnapshot("Masked");
    QVERIFY(!rig.doc->showBeforeOn());
    QVERIFY(rig.doc->currentLook() == snapped); // masks, gradients, crop and spots too
    QCOMPARE(rig.steps(), steps + 1);
    QCOMPARE(rig.lastLabel(), std::string("Restore Snapshot"));
    QCOMPARE(rig.doc->status(), QStringLiteral("Snapshot “Masked” put back"));

    // Putting back what is already there leaves no step.
    rig.doc->restoreSnapshot("Masked");
    QCOMPARE(rig.steps(), steps + 1);

    rig.doc->editHistory().undo();
    QVERIFY(rig.doc->currentLook() == before);
}

void DocumentSnapshotsTest::failedSnapshotWriteLosesNothing()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    const QString path = picture("kept.raw");
    QVERIFY(rig.openAndSettle(path));
    rig.doc->takeSnapshot("Good");

    // The picture's folder goes away under it, and the fallback is blocked.
    const QString gone = dir.filePath("gone");
    QDir().mkpath(gone);
    const QString lost = makePictureFile(QDir(gone), "lost.raw");
    QVERIFY(rig.openAndSettle(lost));
    const QByteArray file = [&] {
        QFile f(editsFilePath(path));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QVERIFY(file.contains("Good"));
    Recipe r = rig.doc->currentLook().recipe;
    r.grade = 111;
    rig.commitEdit(r);
    const auto savedBefore = rig.doc->lastSavedLook();
    // A regular file where the picture's folder was: nothing can go beside it.
    QDir(gone).removeRecursively();
    QFile goneFile(gone);
    QVERIFY(goneFile.open(QIODevice::WriteOnly));
    goneFile.close();
    {
        BlockedFallback blocked;
        QVERIFY(blocked.made);
        rig.doc->takeSnapshot("Lost");
        QVERIFY2(!rig.doc->error().isEmpty(), "a failed write is reported");
        QVERIFY(rig.doc->lastSavedLook() == savedBefore); // still to be saved
        rig.doc->deleteSnapshot("Lost");
        QVERIFY(rig.doc->lastSavedLook() == savedBefore);
    }
    QVERIFY(rig.doc->snapshotNames().isEmpty());

    // The first picture's file is untouched by all this.
    QFile f(editsFilePath(path));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), file);
}

void DocumentSnapshotsTest::syncKeepsEachPicturesLocalWork()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    const QString a = picture("sync-a.raw");
    const QString b = picture("sync-b.raw");
    const QString c = picture("sync-c.raw");

    // b has edits of its own: a crop, masks, a gradient and a spot.
    Look own;
    own.recipe = withLocalWork(Recipe{}, "b", 0.6);
    own.recipe.grade = 77;
    saveEdits(b, own);

    QVERIFY(rig.openAndSettle(a));
    Recipe ra = withLocalWork(rig.doc->currentLook().recipe, "a", 0.3);
    ra.grade = 144;
    ra.vignette = -12;
    rig.commitEdit(ra);
    const Look source = rig.doc->currentLook();
    const std::size_t steps = rig.steps();
    QSignalSpy saved(rig.doc.get(), &Document::editsSaved);

    rig.doc->syncSettings({a, b, c});
    QCOMPARE(rig.doc->status(), QStringLiteral("Settings synced to 2 pictures"));
    QVERIFY(rig.doc->error().isEmpty());
    QCOMPARE(rig.steps(), steps); // no step: the other pictures' files changed
    // The open picture's own edits were written first.
    QCOMPARE(loadEdits(a)->recipe.grade, 144.0);

    const Look syncedB = *loadEdits(b);
    QCOMPARE(syncedB.recipe.grade, 144.0);
    QCOMPARE(syncedB.recipe.vignette, -12.0);
    QVERIFY(syncedB.recipe.masks == own.recipe.masks);
    QVERIFY(syncedB.recipe.exposureGradients == own.recipe.exposureGradients);
    QVERIFY(syncedB.recipe.frameGeometry == own.recipe.frameGeometry);
    QVERIFY(syncedB.recipe.spots == source.recipe.spots); // spots come from the open picture
    const Look syncedC = *loadEdits(c);
    QCOMPARE(syncedC.recipe.grade, 144.0);
    QVERIFY(syncedC.recipe.masks.empty()); // c had none of its own, and takes none
    QStringList savedPaths;
    for (const auto &args : saved)
        savedPaths << args.at(0).toString();
    QVERIFY(savedPaths.contains(b) && savedPaths.contains(c));

    // Opening b shows the synced look.
    QVERIFY(rig.openAndSettle(b));
    QCOMPARE(rig.doc->currentLook().recipe.grade, 144.0);
    QVERIFY(rig.doc->currentLook().recipe.masks == own.recipe.masks);
}

void DocumentSnapshotsTest::syncCountsAndFailures()
{
    DocumentRig rig({.newPicturesFilmEdit = true});
    const QString a = picture("count-a.raw");
    const QString b = picture("count-b.raw");
    const QString d = picture("count-d.raw");
    QVERIFY(rig.openAndSettle(a));
    Recipe r = rig.doc->currentLook().recipe;
    r.grade = 133;
    rig.commitEdit(r);

    rig.doc->syncSettings({a});
    QCOMPARE(rig.doc->status(), QStringLiteral("Settings synced to 0 pictures"));
    QVERIFY(!hasEdits(b));

    // A picture whose edits cannot be written anywhere: reported, and the
    // pictures after it are still synced.
    QFile nowhere(dir.filePath("nowhere"));
    QVERIFY(nowhere.open(QIODevice::WriteOnly));
    nowhere.close();
    const QString lost = dir.filePath("nowhere/count-c.raw");
    {
        BlockedFallback blocked;
        QVERIFY(blocked.made);
        rig.doc->syncSettings({b, lost, "", d, a});
    }
    QVERIFY2(rig.doc->error().startsWith("Could not save the edits of"), qPrintable(rig.doc->error()));
    QCOMPARE(rig.doc->status(), QStringLiteral("Settings synced to 4 pictures"));
    QCOMPARE(loadEdits(b)->recipe.grade, 133.0);
    QCOMPARE(loadEdits(d)->recipe.grade, 133.0);
    QVERIFY(!loadEdits(lost));
}

QTEST_MAIN(DocumentSnapshotsTest)
#include "tst_document_snapshots.moc"
