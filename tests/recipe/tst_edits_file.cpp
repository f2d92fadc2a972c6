// The per-picture edits file: where it lies, what it holds, the fallback
// folder, snapshots, and what happens when a save fails.
#include "EditsTestFolders.h"
#include "RecipeTestUtil.h"

#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <stdexcept>

class TestEditsFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void paths();
    void saveWritesTheFileBesideThePicture();
    void saveKeepsSnapshotsAndHistory();
    void fallbackWhenTheFolderCannotBeWritten();
    void failedSaveIsReportedAndKeepsThePreviousFile();
    void newerFileWinsWhenBothExist();
    void unreadableFiles_data();
    void unreadableFiles();
    void snapshots();

private:
    static Look lookWithExposure(double ev)
    {
        Look look;
        look.recipe.exposureEV = ev;
        return look;
    }
};

void TestEditsFile::initTestCase()
{
    QCoreApplication::setApplicationName("Halvex");
}

void TestEditsFile::paths()
{
    EditsTestFolders folders;
    QCOMPARE(editsFilePath("/photos/IMG_0001.CR3"), QString("/photos/IMG_0001.CR3.halvex"));
    QCOMPARE(editsFilePath("/photos/./IMG_0001.CR3"), QString("/photos/./IMG_0001.CR3.halvex"));
    QCOMPARE(editsFilePath("IMG_0001.CR3"), QDir::currentPath() + "/IMG_0001.CR3.halvex");

    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(data.startsWith(folders.root.path()));
    QCOMPARE(fallbackEditsFilePath("/photos/IMG_0001.CR3"),
             data + "/Sidecars/fed026d014ba13679146d75716184523a4b47647.halvex");
    QCOMPARE(fallbackEditsFilePath("/photos/../photos//IMG_0001.CR3"),
             fallbackEditsFilePath("/photos/IMG_0001.CR3"));
    // Letter case tells two pictures apart on this file system.
    QVERIFY(fallbackEditsFilePath("/photos/img_0001.cr3") != fallbackEditsFilePath("/photos/IMG_0001.CR3"));

    QVERIFY(!hasEdits(folders.pictures + "/none.cr3"));
    QVERIFY(!editsTime(folders.pictures + "/none.cr3").isValid());
    QVERIFY(!loadEdits(folders.pictures + "/none.cr3"));
}

void TestEditsFile::saveWritesTheFileBesideThePicture()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/IMG_0001.CR3";
    Look look = lookWithExposure(1.5);
    look.whiteBalance = 3;
    QCOMPARE(saveEdits(picture, look), picture + ".halvex");

    const QJsonObject file = readJsonFile(picture + ".halvex");
    QCOMPARE(file.keys(), (QStringList{"app", "appVersion", "customTemperature", "customTint", "format",
                                       "picture", "recipe", "saved", "whiteBalance"}));
    QCOMPARE(file.value("app").toString(), QString("Halvex"));
    QCOMPARE(file.value("appVersion").toString(), QString("0.11.8"));
    QCOMPARE(file.value("format").toDouble(), 1.0);
    QCOMPARE(file.value("picture").toString(), QString("IMG_0001.CR3"));
    QCOMPARE(file.value("whiteBalance").toString(), QString("Daylight"));
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                .match(file.value("saved").toString())
                .hasMatch());
    QFile raw(picture + ".halvex");
    QVERIFY(raw.open(QIODevice::ReadOnly));
    QVERIFY(raw.readAll().startsWith("{\n    \"app\": \"Halvex\",\n"));

    QCOMPARE(loadEdits(picture), std::optional<Look>(look));
    QVERIFY(hasEdits(picture));
    QCOMPARE(editsTime(picture), QFileInfo(picture + ".halvex").lastModified());
}

void TestEditsFile::saveKeepsSnapshotsAndHistory()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/a.nef";
    const QString path = editsFilePath(picture);
    const QJsonArray snapshots{QJsonObject{{"name", "Warm"}, {"recipe", QJsonObject{}}}};
    const QJsonObject history{{"base", QJsonObject{}}, {"steps", QJsonArray{}}, {"position", 0}};
    Look withOther = lookWithExposure(1);
    withOther.otherMode = lookToBytes(lookWithExposure(2));
    writeEditsFile(path, picture, withOther, snapshots, history);
    QVERIFY(readJsonFile(path).contains("otherMode"));

    const Look changed = lookWithExposure(-1);
    saveEdits(picture, changed);
    const QJsonObject file = readJsonFile(path);
    QCOMPARE(file.value("snapshots").toArray(), snapshots);
    QCOMPARE(file.value("history").toObject(), history);
    QVERIFY(!file.contains("otherMode")); // the Look has none now
    QCOMPARE(loadEdits(picture), std::optional<Look>(changed));

    // An empty list removes the snapshots and keeps the history.
    saveSnapshots(picture, changed, {});
    QVERIFY(!readJsonFile(path).contains("snapshots"));
    QCOMPARE(readJsonFile(path).value("history").toObject(), history);
}

void TestEditsFile::fallbackWhenTheFolderCannotBeWritten()
{
    EditsTestFolders folders;
    const QString picture = folders.blockedPicture();
    const Look first = lookWithExposure(0.5);
    const QString fallback = fallbackEditsFilePath(picture);
    QCOMPARE(saveEdits(picture, first), fallback);
    QCOMPARE(loadEdits(picture), std::optional<Look>(first));
    QVERIFY(hasEdits(picture));
    QCOMPARE(editsTime(picture), QFileInfo(fallback).lastModified());
    saveSnapshots(picture, first, {{"Before", lookWithExposure(0.1)}});
    QCOMPARE(loadSnapshots(picture).size(), size_t(1));

    // Once the folder can take the file, the edits move beside the picture,
    // and the snapshots kept in the fallback file move with them.
    folders.unblock();
    const Look second = lookWithExposure(0.75);
    QCOMPARE(saveEdits(picture, second), editsFilePath(picture));
    QVERIFY(!QFileInfo::exists(fallback));
    QCOMPARE(loadEdits(picture), std::optional<Look>(second));
    const std::vector<Snapshot> kept = loadSnapshots(picture);
    QCOMPARE(kept.size(), size_t(1));
    QCOMPARE(kept[0].name, QString("Before"));
}

void TestEditsFile::failedSaveIsReportedAndKeepsThePreviousFile()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/b.arw";
    saveEdits(picture, lookWithExposure(1));
    QFile before(editsFilePath(picture));
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray previous = before.readAll();
    before.close();

    // A Look whose file cannot be written whole (as on a full disk): beside
    // the picture and in the fallback folder alike.
    Look big = lookWithExposure(2);
    big.recipe.panelsOff.assign(200, std::string(100, 'x'));
    try {
        FileSizeLimit limit(previous.size() + 1024);
        saveEdits(picture, big);
        QFAIL("the save did not fail");
    } catch (const std::runtime_error &error) {
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("Could not save the edits of b.arw: "),
                 error.what());
    }
    QVERIFY(before.open(QIODevice::ReadOnly));
    QCOMPARE(before.readAll(), previous);
    QVERIFY(!QFileInfo::exists(fallbackEditsFilePath(picture)));
    QCOMPARE(QDir(folders.pictures).entryList(QDir::Files), QStringList{"b.arw.halvex"});

    // Snapshots report the fallback write's own error.
    folders.blockDataFolder();
    const QString blocked = folders.blockedPicture("c.arw");
    try {
        saveSnapshots(blocked, big, {});
        QFAIL("the save did not fail");
    } catch (const std::runtime_error &error) {
        QVERIFY2(!QString::fromUtf8(error.what()).startsWith("Could not save"), error.what());
    }
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, saveEdits(blocked, big));
}

void TestEditsFile::newerFileWinsWhenBothExist()
{
    // A file beside the picture that could not be replaced (read-only file in
    // a writable folder) must not hide the newer edits of the fallback file.
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/d.cr2";
    const Look stale = lookWithExposure(-2);
    const Look fresh = lookWithExposure(3);
    writeEditsFile(editsFilePath(picture), picture, stale);
    writeEditsFile(fallbackEditsFilePath(picture), picture, fresh,
                   QJsonArray{QJsonObject{{"name", "Fresh"}, {"recipe", QJsonObject{}}}});
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-3600);
    QFile besideFile(editsFilePath(picture));
    QVERIFY(besideFile.open(QIODevice::ReadWrite));
    QVERIFY(besideFile.setFileTime(old, QFileDevice::FileModificationTime));
    besideFile.close();

    QCOMPARE(loadEdits(picture), std::optional<Look>(fresh));
    QCOMPARE(loadSnapshots(picture).at(0).name, QString("Fresh"));
    QCOMPARE(editsTime(picture), QFileInfo(fallbackEditsFilePath(picture)).lastModified());
    // Otherwise the file beside the picture is the one read.
    QFile fallbackFile(fallbackEditsFilePath(picture));
    QVERIFY(fallbackFile.open(QIODevice::ReadWrite));
    QVERIFY(fallbackFile.setFileTime(old.addSecs(-60), QFileDevice::FileModificationTime));
    fallbackFile.close();
    QCOMPARE(loadEdits(picture), std::optional<Look>(stale));
}

void TestEditsFile::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("beside");
    QTest::addColumn<bool>("besideHasLook");
    QTest::newRow("not JSON") << QByteArray("{\"recipe\": {") << false;
    QTest::newRow("recipe is an array") << QByteArray(R"({"recipe": []})") << false;
    QTest::newRow("top level array") << QByteArray(R"([{"recipe": {}}])") << false;
    QTest::newRow("another format") << QByteArray(R"({"format": 2, "recipe": {"grade": 100}})") << true;
    QTest::newRow("no app key") << QByteArray(R"({"picture": "other.jpg", "recipe": {"grade": 100}})")
                                << true;
}

void TestEditsFile::unreadableFiles()
{
    QFETCH(QByteArray, beside);
    QFETCH(bool, besideHasLook);
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/e.dng";
    const Look fallbackLook = lookWithExposure(0.25);
    writeEditsFile(fallbackEditsFilePath(picture), picture, fallbackLook);
    QFile file(editsFilePath(picture));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(beside);
    file.close();
    // Make the fallback older, so only what the file holds decides.
    QFile fallbackFile(fallbackEditsFilePath(picture));
    QVERIFY(fallbackFile.open(QIODevice::ReadWrite));
    QVERIFY(fallbackFile.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1),
                                     QFileDevice::FileModificationTime));
    fallbackFile.close();

    const std::optional<Look> loaded = loadEdits(picture);
    QVERIFY(loaded);
    if (besideHasLook)
        QCOMPARE(loaded->recipe.grade, 100.0);
    else
        QCOMPARE(*loaded, fallbackLook);

    // The next save replaces whatever lies beside the picture with a whole file.
    saveEdits(picture, lookWithExposure(1));
    QCOMPARE(readEditsFile(editsFilePath(picture)), std::optional<Look>(lookWithExposure(1)));
}

void TestEditsFile::snapshots()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/f.raf";
    Look withOther = lookWithExposure(1);
    withOther.otherMode = lookToBytes(lookWithExposure(5));
    const std::vector<Snapshot> list{{"One", lookWithExposure(1)}, {"Two", withOther}, {"One", Look{}}};
    saveSnapshots(picture, lookWithExposure(0), list);
    const std::vector<Snapshot> back = loadSnapshots(picture);
    QCOMPARE(back.size(), size_t(3));
    QCOMPARE(back[0], list[0]);
    QCOMPARE(back[2], list[2]);
    QVERIFY(back[1].look.otherMode.isEmpty()); // a snapshot never carries the other mode
    QVERIFY(!readJsonFile(editsFilePath(picture)).value("snapshots")[1].toObject().contains("otherMode"));

    // Elements without a text name or a recipe object are skipped.
    QJsonObject file = readJsonFile(editsFilePath(picture));
    file.insert("snapshots", jsonObject(R"({"s": [{"recipe": {}}, {"name": 4, "recipe": {}}, {"name": "x"},
        {"name": "y", "recipe": []}, 7, {"name": "Kept", "recipe": {}, "otherMode": {"recipe": {}}}]})")
                                 .value("s"));
    QFile out(editsFilePath(picture));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(file).toJson());
    out.close();
    const std::vector<Snapshot> filtered = loadSnapshots(picture);
    QCOMPARE(filtered.size(), size_t(1));
    QCOMPARE(filtered[0].name, QString("Kept"));
    QVERIFY(!filtered[0].look.otherMode.isEmpty());
}

QTEST_GUILESS_MAIN(TestEditsFile)
#include "tst_edits_file.moc"
