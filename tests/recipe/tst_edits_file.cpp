// The per-picture edits file: where it lies, what it holds, the fallback
// folder, snapshots, and what happens when a save fails.
#include "AddressSpaceLimit.h"
#include "EditsTestFolders.h"
#include "RecipeTestUtil.h"

#include "document/StreamCapture.h"
#include "recipe/EditHistory.h"
#include "recipe/EditsFile.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeLimits.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <array>
#include <bit>
#include <functional>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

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
    void savesLeaveAnUnreadableFileAsItIs_data();
    void savesLeaveAnUnreadableFileAsItIs();
    void smallFileIsReadWithoutALargeBuffer();
    void snapshots();
    void savesAreReadBackWhole();
    void saveNeverWritesMoreThanTheReaderTakes();
    void snapshotsAreBoundedInCountAndSize();
    void textsPastTheLimitAreLeftOut();
    void numbersOutsideTheControlsAreClampedWhenRead();
    void numbersInsideTheControlsReadBackExactly();
    void cropIsKeptInsideThePicture_data();
    void cropIsKeptInsideThePicture();
    void numbersThatAreNotFiniteNeverReadIn();
    void oversizedEditsAreCutAndNamed();
    void wholeFileKeptBeforeACutSave();
    void fileReadIsKeptWholeWhereverItLies_data();
    void fileReadIsKeptWholeWhereverItLies();
    void fifoBesideThePictureIsPassedOver();
    void killedSaveLeavesNothingBehind();
    void noSaveOverACutFileWithoutItsCopy();
    void failedSavesNameTheirCause();

private:
    static Look lookWithExposure(double ev)
    {
        Look look;
        look.recipe.exposureEV = ev;
        return look;
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }
    static void writeBytes(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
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
    QCOMPARE(file.keys(), (QStringList{"app", "appVersion", "coordinates", "customTemperature", "customTint",
                                       "format", "picture", "recipe", "saved", "whiteBalance"}));
    QCOMPARE(file.value("coordinates").toString(), QString("upright"));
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
    QVERIFY(raw.readAll().startsWith("{\"app\":\"Halvex\",\"appVersion\":")); // compact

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

    // A small file, held in Qt's buffer until the commit, cut short there.
    before.close();
    try {
        FileSizeLimit limit(previous.size() / 2);
        saveEdits(picture, lookWithExposure(3));
        QFAIL("the save of a small file did not fail");
    } catch (const std::runtime_error &error) {
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("Could not save the edits of b.arw: "),
                 error.what());
    }
    QVERIFY(before.open(QIODevice::ReadOnly));
    QCOMPARE(before.readAll(), previous);
    before.close();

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

    // The next save replaces a file beside the picture that reads; one that
    // does not is left as it is, and the save goes to the fallback file,
    // which the reader then takes.
    saveEdits(picture, lookWithExposure(1));
    QCOMPARE(loadEdits(picture), std::optional<Look>(lookWithExposure(1)));
    if (besideHasLook)
        QCOMPARE(readEditsFile(editsFilePath(picture)), std::optional<Look>(lookWithExposure(1)));
    else
        QCOMPARE(bytesOf(editsFilePath(picture)), beside);
}

// Edits that exist but cannot be read (a file cut short, emptied, not an
// object) are never replaced by a save of a Look made without them: every
// writer refuses with the reason, the file stays byte for byte and no other
// edits file appears to hide it. Once it is gone, saves go through.
void TestEditsFile::savesLeaveAnUnreadableFileAsItIs_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("inFallback");
    QTest::addColumn<QString>("problem");
    const QByteArray whole =
        QJsonDocument(QJsonObject{{"recipe", QJsonObject{{"exposureEV", 1.25}}}, {"whiteBalance", "As shot"}})
            .toJson();
    const QByteArray half = whole.left(whole.size() / 2);
    QTest::newRow("cut in half") << half << false << "it is not valid JSON (";
    QTest::newRow("empty") << QByteArray() << false << "it is empty";
    QTest::newRow("an array") << QByteArray("[1, 2]") << false << "it holds no JSON object";
    QTest::newRow("recipe not an object")
        << QByteArray(R"({"recipe": 3})") << false << "its \"recipe\" is not an object";
    QTest::newRow("fallback cut in half") << half << true << "it is not valid JSON (";
}

void TestEditsFile::savesLeaveAnUnreadableFileAsItIs()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, inFallback);
    QFETCH(QString, problem);
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/kept.nef";
    const QString file = inFallback ? fallbackEditsFilePath(picture) : editsFilePath(picture);
    const QString other = inFallback ? editsFilePath(picture) : fallbackEditsFilePath(picture);
    writeBytes(file, content);
    QVERIFY(!loadEdits(picture));

    // Each writer with the start of its message: the document's saves name the picture.
    const QString reason = "its edits file could not be read, so it is left as it is: " + problem;
    const QString named = "Could not save the edits of kept.nef: " + reason;
    const Look edited = lookWithExposure(-1);
    const std::vector<std::pair<QString, std::function<void()>>> writers{
        {named, [&] { saveEdits(picture, edited); }},
        {named,
         [&] {
             saveEditsWithHistory(picture, edited, HistoryRecord{Look{}, {{"Exposure", edited}}, 1});
         }},
        {reason,
         [&] {
             saveSnapshots(picture, edited, {{"S", Look{}}});
         }},
        {reason, [&] { writeEditsFile(file, picture, edited); }}};
    for (const auto &[start, write] : writers) {
        QString said;
        try {
            write();
        } catch (const std::runtime_error &error) {
            said = QString::fromUtf8(error.what());
        }
        QVERIFY2(said.startsWith(start), qPrintable(said));
        QCOMPARE(bytesOf(file), content);
        QVERIFY(!QFileInfo::exists(other));
    }

    QFile::remove(file);
    saveEdits(picture, lookWithExposure(-1));
    QCOMPARE(loadEdits(picture), std::optional<Look>(lookWithExposure(-1)));
}

// A reader that sets aside a buffer as large as the largest file it accepts
// (64 MiB) fails here: with room for only 16 MiB more, the small file must
// still read, so the reader asks for what the file holds.
void TestEditsFile::smallFileIsReadWithoutALargeBuffer()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer maps memory of its own");
#endif
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/small.dng";
    const Look look = lookWithExposure(0.5);
    saveEdits(picture, look);
    std::optional<Look> read;
    QString error;
    {
        const AddressSpaceLimit limit(16 * 1024 * 1024);
        QVERIFY(limit.active());
        try {
            read = readEditsFile(editsFilePath(picture));
        } catch (const std::bad_alloc &) {
            error = QStringLiteral("out of address space");
        }
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(read, std::optional<Look>(look));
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

// A save over a large file writes what it read in no more room: the file
// of 24 MB read here went past the reader's limit when written indented.
void TestEditsFile::savesAreReadBackWhole()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/brushed.nef";
    QJsonArray spots;
    for (int i = 0; i < recipelimits::maxSpots; ++i) {
        QJsonArray path;
        for (int k = 0; k < 60; ++k)
            path.append(QJsonArray{0.123456789 + k * 1e-4, 0.987654321 - i * 1e-5});
        spots.append(QJsonObject{{"x", 0.5}, {"y", 0.5}, {"radius", 0.001}, {"path", path}});
    }
    const QJsonObject base{{"recipe", QJsonObject{{"spots", spots}}}, {"whiteBalance", "As shot"}};
    const QJsonObject history{
        {"base", base},
        {"steps", QJsonArray{QJsonObject{{"name", "Exposure"},
                                         {"changed", QJsonObject{{">recipe", QJsonObject{{"=exposureEV", 1}}}}}}}},
        {"position", 1}};
    QJsonObject file = lookToJson(lookWithExposure(1));
    file.insert("history", history);
    const QByteArray compact = QJsonDocument(file).toJson(QJsonDocument::Compact);
    QVERIFY(compact.size() < maxEditsFileBytes);
    QVERIFY(QJsonDocument(file).toJson(QJsonDocument::Indented).size() > maxEditsFileBytes);
    writeBytes(editsFilePath(picture), compact);

    saveEdits(picture, lookWithExposure(2));
    QString error;
    const QJsonObject back = readJsonFile(editsFilePath(picture), error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(back.value("history").toObject(), history);
    QCOMPARE(loadEdits(picture), std::optional<Look>(lookWithExposure(2)));
    QVERIFY(bytesOf(editsFilePath(picture)).size() < compact.size() + 1000);
}

// A file of exactly the reader's limit is written and read whole; a byte more
// is refused, leaving the file before it as it was, unless an undo history
// can give way: the Look and the snapshots are then saved without it.
void TestEditsFile::saveNeverWritesMoreThanTheReaderTakes()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/full.arw";
    const QString path = editsFilePath(picture);
    const auto padded = [](qsizetype padding) {
        return QJsonArray{QJsonObject{{"name", "pad"}, {"recipe", QJsonObject{}}, {"pad", QString(padding, 'a')}}};
    };
    const auto sizeWith = [&](qsizetype padding) {
        writeEditsFile(path, picture, lookWithExposure(1), padded(padding));
        return QFileInfo(path).size();
    };
    const qint64 small = sizeWith(0);
    QCOMPARE(sizeWith(maxEditsFileBytes - small), maxEditsFileBytes);
    QString error;
    QCOMPARE(readJsonFile(path, error).value("snapshots")[0]["pad"].toString().size(), maxEditsFileBytes - small);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    writeEditsFile(path, picture, lookWithExposure(1), QJsonArray{});
    const QByteArray before = bytesOf(path);
    try {
        sizeWith(maxEditsFileBytes - small + 1);
        QFAIL("a file past the reader's limit was written");
    } catch (const std::runtime_error &x) {
        QVERIFY2(QByteArray(x.what()).contains("more than the 64 MiB an edits file may hold"), x.what());
    }
    QCOMPARE(bytesOf(path), before);

    const QJsonObject history{{"base", QJsonObject{{"pad", QString(maxEditsFileBytes, 'h')}}},
                              {"steps", QJsonArray{}}};
    StreamCapture err(2);
    writeEditsFile(path, picture, lookWithExposure(2), padded(10), history);
    QVERIFY2(err.text().contains(": the undo history is left out, as the file would take 64.0 MiB with it"),
             err.text().constData());
    const QJsonObject back = readJsonFile(path, error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!back.contains("history"));
    QCOMPARE(back.value("snapshots").toArray(), padded(10));
    QCOMPARE(readEditsFile(path), std::optional<Look>(lookWithExposure(2)));
}

// A text value (here a camera profile's name, in the recipe and in a mask's
// look) as long as the reader takes is read whole; a longer one is left out,
// its field at the default, and the file is named.
void TestEditsFile::textsPastTheLimitAreLeftOut()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/named.cr2";
    for (const int length : {recipelimits::maxTextLength, recipelimits::maxTextLength + 1}) {
        const QString name(length, 'n');
        const QJsonObject mask{{"shape", "polygon"}, {"id", "M"}, {"name", name}};
        writeBytes(editsFilePath(picture),
                   QJsonDocument(QJsonObject{{"recipe", QJsonObject{{"cameraProfile", name},
                                                                    {"masks", QJsonArray{mask}}}}})
                       .toJson(QJsonDocument::Compact));
        StreamCapture err(2);
        const std::optional<Look> look = loadEdits(picture);
        const QByteArray said = err.text();
        QVERIFY(look);
        const bool whole = length <= recipelimits::maxTextLength;
        QCOMPARE(look->recipe.cameraProfile, whole ? name.toStdString() : Recipe{}.cameraProfile);
        QCOMPARE(look->recipe.masks.at(0).name, whole ? name.toStdString() : LocalMask{}.name);
        QCOMPARE(said.contains("texts (more than 32768 characters)"), !whole);
    }
}

// The reader keeps the first snapshots within the count and the size; a new
// one past either is refused and the file stays as it was, while one that
// takes the place of a snapshot of its name is not. The names are listed
// without reading the Looks, and a list written at the bound reads whole.
void TestEditsFile::snapshotsAreBoundedInCountAndSize()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/many.dng";
    const QString edits = editsFilePath(picture);
    const auto snapshot = [](int i, const QJsonObject &recipe) {
        return QJsonObject{{"name", QString("S%1").arg(i)}, {"recipe", recipe}};
    };
    const auto refused = [&](const QString &name, const Look &look, const char *reason) {
        const QByteArray before = bytesOf(edits);
        try {
            addSnapshot(picture, Look{}, name, look);
            QFAIL("a snapshot past the bounds was taken");
        } catch (const std::runtime_error &x) {
            QVERIFY2(QByteArray(x.what()).contains(reason), x.what());
        }
        QCOMPARE(bytesOf(edits), before);
    };

    QJsonArray many;
    for (int i = 0; i < maxSnapshots + 5; ++i)
        many.append(snapshot(i, QJsonObject{{"exposureEV", i * 0.01}}));
    writeBytes(edits, QJsonDocument(QJsonObject{{"recipe", QJsonObject{}}, {"snapshots", many}})
                          .toJson(QJsonDocument::Compact));
    StreamCapture err(2);
    QStringList names = snapshotNames(picture);
    QVERIFY(loadEdits(picture));
    // Named once, with the file's other cuts, by the reader of its Look:
    // reading the list says nothing more.
    const QByteArray said = err.text();
    QVERIFY2(said.count("5 of 205 snapshots (more than 200)") == 1, said.constData());
    QCOMPARE(editsCutsLine(picture).count("5 of 205 snapshots (more than 200)"), 1);
    QCOMPARE(names.size(), maxSnapshots);
    QCOMPARE(names.last(), QString("S%1").arg(maxSnapshots - 1));
    QCOMPARE(int(loadSnapshots(picture).size()), maxSnapshots);
    refused("New", Look{}, "a picture keeps at most 200 snapshots");
    addSnapshot(picture, Look{}, "S7", lookWithExposure(3)); // takes the place of its name
    QCOMPARE(loadSnapshot(picture, "S7"), std::optional<Look>(lookWithExposure(3)));
    QCOMPARE(snapshotNames(picture).size(), maxSnapshots);
    QVERIFY(QFileInfo::exists(edits + " (uncut).bak")); // the five left out are kept
    removeSnapshot(picture, Look{}, "S0");
    addSnapshot(picture, Look{}, "New", Look{});
    QCOMPARE(snapshotNames(picture).size(), maxSnapshots);
    QCOMPARE(snapshotNames(picture).last(), QString("New"));

    // Snapshots the reader cuts back: the first save over the file keeps the
    // whole of it beside it, once, and carries them over as read.
    QJsonArray specks;
    for (int i = 0; i < recipelimits::maxSpots + 1; ++i)
        specks.append(QJsonObject{{"x", 0.5}, {"y", 0.5}, {"radius", 0.001}});
    const QJsonObject dusty = snapshot(0, QJsonObject{{"spots", specks}});
    QDir(folders.pictures).removeRecursively();
    writeBytes(edits, QJsonDocument(QJsonObject{{"recipe", QJsonObject{}}, {"snapshots", QJsonArray{dusty}}})
                          .toJson(QJsonDocument::Compact));
    addSnapshot(picture, Look{}, "Clean", Look{});
    removeSnapshot(picture, Look{}, "Clean");
    QCOMPARE(readJsonFile(edits + " (uncut).bak").value("snapshots").toArray(), QJsonArray{dusty});
    const QJsonArray carried = readJsonFile(edits).value("snapshots").toArray();
    QCOMPARE(carried.size(), 1);
    const qsizetype spots = carried.at(0).toObject().value("recipe").toObject().value("spots").toArray().size();
    QVERIFY(spots > 0 && spots <= recipelimits::maxSpots);
    QCOMPARE(QDir(folders.pictures).entryList(QDir::Files),
             (QStringList{"many.dng.halvex", "many.dng.halvex (uncut).bak"}));

    // Size: snapshots of a little over 5 MiB each, in texts no longer than
    // the reader takes.
    Look heavy;
    for (int i = 0; i < 170; ++i)
        heavy.recipe.panelsOff.push_back(std::string(31'000, char('a' + i % 26)));
    QJsonObject one = lookToJson(heavy);
    one.insert("name", "H0");
    const qsizetype each = QJsonDocument(one).toJson(QJsonDocument::Compact).size();
    const int fit = int(maxSnapshotBytes / each);
    QVERIFY(fit >= 2);
    QFile::remove(edits);
    for (int i = 0; i < fit; ++i)
        addSnapshot(picture, Look{}, QString("H%1").arg(i), heavy);
    refused("H9", heavy, "a picture's snapshots hold at most 16 MiB in all");
    QCOMPARE(snapshotNames(picture).size(), fit);
    QCOMPARE(loadSnapshot(picture, QString("H%1").arg(fit - 1)), std::optional<Look>(heavy));

    // One more in the file is left out on reading.
    QJsonObject file = readJsonFile(edits);
    QJsonArray list = file.value("snapshots").toArray();
    one.insert("name", "H9");
    list.append(one);
    file.insert("snapshots", list);
    writeBytes(edits, QJsonDocument(file).toJson(QJsonDocument::Compact));
    QCOMPARE(snapshotNames(picture).size(), fit);
    const QString line = editsCutsLine(picture);
    QVERIFY2(line.contains(QStringLiteral("1 of %1 snapshots (more than 16 MiB in all)").arg(fit + 1)),
             qPrintable(line));
}

namespace {

// One number of the Look and the ends of the control that sets it, as the
// stored value (a slider in percent of the short side stores a fraction).
struct RangedField {
    const char *name;
    double &(*field)(Look &);
    double min;
    double max;
};

#define RECIPE(member) [](Look &l) -> double & { return l.recipe.member; }
#define MASK(member) [](Look &l) -> double & { return l.recipe.masks[0].member; }

const RangedField rangedFields[] = {
    // Exposure, film and paper
    {"exposure", RECIPE(exposureEV), -5, 5},
    {"print exposure", RECIPE(density), -3, 3},
    {"yellow filter", RECIPE(filterShiftY), -40, 40},
    {"preflash", RECIPE(preflashExposure), 0, 0.3},
    {"polarizer", RECIPE(polarizer), 0, 100},
    {"coupler amount", RECIPE(couplersAmount), 0, 2},
    {"halation hue", RECIPE(halationHue), -180, 180},
    {"halation size", RECIPE(halationScale), 0.2, 4},
    {"grain", RECIPE(grainAmount), 0, 3},
    {"grain size", RECIPE(grainScale), 0.25, 4},
    {"glare", RECIPE(glareAmount), 0, 0.4},
    {"curve gamma", RECIPE(densityCurveGamma), 0.5, 2},
    {"scatter size", RECIPE(scatterScale), 0.2, 4},
    {"paper grade", RECIPE(grade), 50, 400},
    {"grade trim, red", RECIPE(gradeTrim.red), -30, 30},
    {"toe trim, green", RECIPE(toeTrim.green), -1, 1},
    {"shoulder trim, blue", RECIPE(shoulderTrim.blue), -1, 1},
    {"snap trim, red", RECIPE(snapTrim.red), -0.5, 0.5},
    {"shadow color, cyan", RECIPE(shadowCMY.cyan), -20, 20},
    {"highlight color, yellow", RECIPE(highlightCMY.yellow), -20, 20},
    {"pre-flash yellow", RECIPE(preflashY), -40, 40},
    {"pre-flash magenta", RECIPE(preflashM), -40, 40},
    {"fading", RECIPE(slideFade), 0, 100},
    {"dust", RECIPE(dust.amount), 0, 100},
    {"hairs", RECIPE(dust.hair), 0, 100},
    {"processing temperature", RECIPE(processingTemperature.value()), 0, 100},
    // Basic tone, both roads
    {"RAW contrast", RECIPE(digital.contrast), -100, 100},
    {"RAW whites range", RECIPE(digital.whitesRange), 0, 100},
    {"RAW wide exposure", RECIPE(digital.wideExposure), -2, 2},
    {"film blacks", RECIPE(filmBasic.blacks), -100, 100},
    {"film highlights strength", RECIPE(filmBasic.highlightsStrength), 0, 100},
    // Presence, dynamic range, recovery
    {"clarity", RECIPE(clarity), -100, 100},
    {"punch", RECIPE(punch), 0, 100},
    {"vibrance", RECIPE(vibrance), -100, 100},
    {"color contrast", RECIPE(colorContrast), -100, 100},
    {"dehaze", RECIPE(dehaze), -100, 100},
    {"dynamic range amount", RECIPE(dynamicRange.amount), 0, 100},
    {"smart contrast", RECIPE(dynamicRange.smartContrast), -100, 100},
    {"highlight recovery", RECIPE(highlightRecovery), -100, 100},
    {"film recovery range", RECIPE(filmRecoverRange), 0, 100},
    // Colour
    {"mixer hue, red", RECIPE(colorMix.hue[0]), -100, 100},
    {"mixer luminance, magenta", RECIPE(colorMix.luminance[7]), -100, 100},
    {"grading shadows hue", RECIPE(colorGrade.shadows.hue), 0, 360},
    {"grading midtones saturation", RECIPE(colorGrade.midtones.saturation), 0, 100},
    {"grading highlights luminance", RECIPE(colorGrade.highlights.luminance), -100, 100},
    {"grading blending", RECIPE(colorGrade.blending), 0, 100},
    {"calibration blue hue", RECIPE(calibration.blueHue), -100, 100},
    {"channel mixer", RECIPE(channelMixer[4]), -200, 200},
    {"skin tone range", RECIPE(skinTone.range), 5, 90},
    {"skin tone hue", RECIPE(skinTone.hue), -180, 180},
    {"skin tone chroma", RECIPE(skinTone.chroma), 0, 4},
    {"skin tone lightness", RECIPE(skinTone.lightness), 0, 4},
    // Detail, lens, vignette
    {"sharpen amount", RECIPE(sharpening.amount), 0, 150},
    {"sharpen radius", RECIPE(sharpening.radius), 0.5, 3},
    {"high pass radius", RECIPE(sharpening.highPassRadius), 0.5, 30},
    {"color noise", RECIPE(colorNoise), 0, 100},
    {"luminance noise", RECIPE(luminanceNoise), 0, 100},
    {"AI noise removal", RECIPE(aiDenoise), 0, 100},
    {"remove vignetting", RECIPE(lensVignetting), 0, 150},
    {"purple hue", RECIPE(defringe.purpleHue), -50, 50},
    {"edge width", RECIPE(defringe.edgeWidth), 0, 100},
    {"shadow contrast", RECIPE(localContrast.shadows), -100, 100},
    {"clarity radius", RECIPE(localContrast.clarityRadius), 0, 100},
    {"vignette", RECIPE(vignette), -100, 100},
    {"vignette midpoint", RECIPE(vignetteMidpoint), 0, 100},
    {"flash mask feather", RECIPE(flashMask.feather), 0, 100},
    // Decode and merged tone
    {"filmic threshold", RECIPE(filmicHighlights.threshold), -6, 6},
    {"filmic transition", RECIPE(filmicHighlights.transition), 0.25, 6},
    {"filmic gray to colorful", RECIPE(filmicHighlights.grayColorful), -100, 100},
    {"filmic noise", RECIPE(filmicHighlights.noise), 0, 6},
    {"HDR exposure", RECIPE(hdrTone.values.exposure), -3, 3},
    {"HDR highlights range", RECIPE(hdrTone.values.highlightsRange), 0, 100},
    {"HDR auto blacks", RECIPE(hdrTone.autoValues.blacks), -100, 100},
    {"HDR highlights from dark frames", RECIPE(hdrTone.darkBlend), 0, 100},
    {"HDR edge feather", RECIPE(hdrTone.edges), 0, 100},
    {"HDR shadow noise", RECIPE(hdrTone.shadowNoise), 0, 1},
    // Effects
    {"bloom amount", RECIPE(effects->bloom.amount), 0, 200},
    {"bloom haze", RECIPE(effects->bloom.haze), 0, 100},
    {"glow threshold", RECIPE(effects->glow.threshold), 0, 100},
    {"halation amount", RECIPE(effects->halation.amount), 0, 100},
    {"halation size", RECIPE(effects->halation.size), 0, 100},
    {"halation threshold", RECIPE(effects->halation.threshold), 0, 100},
    {"halation tint, green", RECIPE(effects->halation.tint.g), 0, 1},
    // Curves
    {"curve point x", RECIPE(curves->rgb[1].x), 0, 1},
    {"curve point y", RECIPE(curves->green[0].y), 0, 1},
    {"RAW curve point y", RECIPE(rawCurves->luma[1].y), 0, 1},
    {"parametric darks", RECIPE(parametricCurve.darks), -100, 100},
    {"first split", RECIPE(parametricCurve.split1), 5, 45},
    {"second split", RECIPE(parametricCurve.split2), 30, 80},
    {"third split", RECIPE(parametricCurve.split3), 55, 95},
    // Geometry, gradients, spots
    {"straighten", RECIPE(frameGeometry.straighten), -45, 45},
    {"vertical perspective", RECIPE(frameGeometry.perspectiveVertical), -100, 100},
    {"custom ratio width", RECIPE(frameGeometry.customWidth), 1e-3, 1e3},
    {"custom ratio height", RECIPE(frameGeometry.customHeight), 1e-3, 1e3},
    {"gradient exposure", RECIPE(exposureGradients[0].exposureEV), -4, 4},
    {"gradient feather", RECIPE(exposureGradients[0].feather.value()), 0, 1},
    {"spot feather", RECIPE(spots[0].feather), 0, 1},
    // A mask and its own look
    {"mask exposure", MASK(stops), -4, 4},
    {"mask feather", MASK(feather), 0, 0.3},
    {"mask contrast", MASK(grade), -30, 30},
    {"highlight layer amount", [](Look &l) -> double & { return l.recipe.masks[1].recovery; }, -100, 100},
    {"mask shift edge", MASK(refineShift), -100, 100},
    {"mask range from", MASK(range.low), 0, 100},
    {"mask color lightness", MASK(range.l), 0, 100},
    {"mask color a", MASK(range.a), -200, 200},
    {"mask color b", MASK(range.b), -200, 200},
    {"mask color reach", MASK(range.amount), 0, 100},
    {"mask clarity", MASK(look.clarity), -100, 100},
    {"mask punch", MASK(look.punch), 0, 100},
    {"mask mixer saturation", MASK(look.colorMix.saturation[3]), -100, 100},
    {"mask grading hue", MASK(look.colorGrade.shadows.hue), 0, 360},
    {"mask calibration", MASK(look.calibration.shadowsTint), -100, 100},
    {"mask basic highlights", MASK(look.basic.highlights), -100, 100},
    {"mask bloom size", MASK(look.effects->bloom.size), 0, 100},
    {"mask curve point", MASK(look.curves->red[0].x), 0, 1},
    {"mask rim color", MASK(look.edges.edgeColor), 0, 100},
    // White balance
    {"temperature", [](Look &l) -> double & { return l.customTemperature; }, 1500, 50000},
    {"tint", [](Look &l) -> double & { return l.customTint; }, -150, 150},
};

#undef RECIPE
#undef MASK

// A Look holding every list and optional the table reaches into, with the
// switches on that make their numbers be written.
Look lookWithEveryGroup()
{
    Look look;
    Recipe &r = look.recipe;
    r.effects = GlowLook{};
    r.curves = PrintCurves{};
    r.rawCurves = PrintCurves{};
    r.skinTone.picked = true;
    r.filmRecover = 10;
    r.rawHighlights = "filmic";
    r.hdrTone.active = true;
    r.processingTemperature = 20;
    r.dust.seed = 1;
    r.exposureGradients.push_back(ExposureGradient{});
    r.exposureGradients[0].id = "G1";
    r.exposureGradients[0].feather = 0.5;
    r.spots.push_back(Spot{});
    LocalMask mask;
    mask.id = "M1";
    mask.shape = LocalMask::Oval;
    mask.points = {{0.5, 0.5}, {0.7, 0.5}, {0.5, 0.7}};
    mask.range.kind = "brightness";
    mask.look.colorGrade.shadows.saturation = 20; // a hue alone is not written
    mask.look.effects = GlowLook{};
    mask.look.curves = PrintCurves{};
    r.masks.push_back(mask);
    LocalMask layer = mask;
    layer.id = "M2";
    layer.effect = "highlights";
    r.masks.push_back(layer);
    return look;
}

} // namespace

// A hostile edits file: every number far outside its control, each read back
// at the control's nearer end.
void TestEditsFile::numbersOutsideTheControlsAreClampedWhenRead()
{
    EditsTestFolders folders;
    const QString path = folders.pictures + "/far.dng.halvex";
    Look far = lookWithEveryGroup();
    for (std::size_t i = 0; i < std::size(rangedFields); ++i)
        rangedFields[i].field(far) = i % 2 ? -1e308 : 1e308;
    far.recipe.filmicHighlights.iterations = std::numeric_limits<int>::max();
    far.recipe.hdrTone.deghost = std::numeric_limits<int>::min();
    writeEditsFile(path, folders.pictures + "/far.dng", far);

    std::optional<Look> read = readEditsFile(path);
    QVERIFY(read);
    for (std::size_t i = 0; i < std::size(rangedFields); ++i) {
        const RangedField &f = rangedFields[i];
        const double expected = i % 2 ? f.min : f.max;
        QVERIFY2(f.field(*read) == expected,
                 qPrintable(QStringLiteral("%1: %2, not %3").arg(f.name).arg(f.field(*read)).arg(expected)));
    }
    QCOMPARE(read->recipe.filmicHighlights.iterations, 10); // the rebuild's most passes
    QCOMPARE(read->recipe.hdrTone.deghost, 0);
}

// Numbers inside the ranges, the ends included, come back bit for bit.
void TestEditsFile::numbersInsideTheControlsReadBackExactly()
{
    EditsTestFolders folders;
    const QString path = folders.pictures + "/near.dng.halvex";
    for (const double share : {0.0, 0.1234567891234567, 1.0}) {
        Look near = lookWithEveryGroup();
        for (const RangedField &f : rangedFields)
            f.field(near) = f.min + share * (f.max - f.min);
        writeEditsFile(path, folders.pictures + "/near.dng", near);
        std::optional<Look> read = readEditsFile(path);
        QVERIFY(read);
        for (const RangedField &f : rangedFields)
            QVERIFY2(std::bit_cast<quint64>(f.field(*read)) == std::bit_cast<quint64>(f.field(near)), f.name);
        near.recipe.geometryActive = true; // derived from the geometry on reading
        QCOMPARE(*read, near);
    }
}

namespace {

using Rect = std::array<double, 4>; // x, y, width, height

Look lookWithCrop(const Rect &crop)
{
    QJsonObject recipe{{"frameGeometry", QJsonObject{{"crop", QJsonArray{QJsonArray{crop[0], crop[1]},
                                                                         QJsonArray{crop[2], crop[3]}}}}}};
    return lookFromJson(QJsonObject{{"recipe", recipe}});
}

// Every number of a JSON value replaced by one number.
QJsonValue withEveryNumber(const QJsonValue &value, double number)
{
    if (value.isDouble())
        return number;
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue &element : value.toArray())
            array.append(withEveryNumber(element, number));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = withEveryNumber(it.value(), number);
        return object;
    }
    return value;
}

} // namespace

// The crop stays inside the picture with some of each side; one the editor
// made reads back as it was.
void TestEditsFile::cropIsKeptInsideThePicture_data()
{
    QTest::addColumn<Rect>("stored");
    QTest::addColumn<Rect>("expected");
    const double side = 1e-4;                                  // the least of a side kept
    const double x = 0x1.5555555555p-2, w = 0x1.0000000001p-1; // binary fractions, as the editor rounds
    QTest::newRow("the editor's crop") << Rect{x, 0.125, w, 0.5} << Rect{x, 0.125, w, 0.5};
    QTest::newRow("the whole picture") << Rect{0, 0, 1, 1} << Rect{0, 0, 1, 1};
    QTest::newRow("left of the picture") << Rect{-0.5, 0, 0.5, 1} << Rect{0, 0, 0.5, 1};
    QTest::newRow("past the right edge") << Rect{0.75, 0.25, 0.5, 0.5} << Rect{0.75, 0.25, 0.25, 0.5};
    QTest::newRow("no width") << Rect{0.25, 0.25, 0, 0.5} << Rect{0.25, 0.25, side, 0.5};
    QTest::newRow("negative height") << Rect{0.25, 0.25, 0.5, -1} << Rect{0.25, 0.25, 0.5, side};
    QTest::newRow("far away") << Rect{1e308, -1e308, 1e308, 1e308} << Rect{1 - side, 0, side, 1};
}

void TestEditsFile::cropIsKeptInsideThePicture()
{
    QFETCH(Rect, stored);
    QFETCH(Rect, expected);
    const Look look = lookWithCrop(stored);
    QVERIFY(look.recipe.frameGeometry.crop);
    const NormalizedRect &c = *look.recipe.frameGeometry.crop;
    QCOMPARE((Rect{c.x, c.y, c.w, c.h}), expected);
}

// An edits file cannot hold a NaN or an infinity (the JSON reader refuses
// them), but a recipe object built in memory can: none reaches the Look.
void TestEditsFile::numbersThatAreNotFiniteNeverReadIn()
{
    const double inf = std::numeric_limits<double>::infinity();
    Look every = lookWithEveryGroup();
    every.recipe.frameGeometry.crop = NormalizedRect{0.25, 0.25, 0.5, 0.5};
    const QJsonObject json = lookToJson(every);
    for (const double number : {std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        const Look read = lookFromJson(withEveryNumber(json, number).toObject());
        Look copy = read;
        for (const RangedField &f : rangedFields) {
            try {
                const double v = f.field(copy);
                QVERIFY2(v >= f.min && v <= f.max, f.name); // false for a NaN
            } catch (const std::bad_optional_access &) {
                // an optional number not taken: unset
            }
        }
        // Written back, no number of the Look turns into null.
        const QByteArray text = QJsonDocument(lookToJson(read)).toJson(QJsonDocument::Compact);
        QVERIFY2(!text.contains("null"), text.constData());
        QVERIFY(read == read); // no NaN anywhere: a NaN equals nothing
    }
}

// A file holding more strokes than the editor makes loads cut back to the
// budget, with a line on standard error that names the file.
void TestEditsFile::oversizedEditsAreCutAndNamed()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/wide.cr3";
    QJsonArray points;
    for (int i = 0; i < 60'000; ++i)
        points.append(QJsonArray{double(i % 97) / 97, 0.5});
    const QJsonObject stroke{{"radius", 0.4}, {"points", points}};
    const QJsonObject mask{{"shape", "brush"}, {"strokes", QJsonArray{stroke}}};
    const QJsonObject file{{"recipe", QJsonObject{{"masks", QJsonArray{mask}}}}};
    QFile out(editsFilePath(picture));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(file).toJson(QJsonDocument::Compact));
    out.close();

    StreamCapture err(2);
    const std::optional<Look> look = loadEdits(picture);
    const QByteArray said = err.text();
    QVERIFY(look);
    QCOMPARE(look->recipe.masks[0].strokes[0].points.size(),
             size_t(recipelimits::maxStrokeReach / (2 * 0.4)));
    QVERIFY2(said.contains(editsFilePath(picture).toUtf8() + " holds more than the editor makes ("), said);

    // Within the budget nothing is said.
    saveEdits(picture, *look);
    StreamCapture quiet(2);
    QVERIFY(readEditsFile(editsFilePath(picture)));
    QVERIFY(loadEdits(picture));
    QVERIFY2(!quiet.text().contains("holds more"), "a file within the budget was named");
}

// A file the reader cuts back is kept whole beside itself before the first
// save writes the cut Look over it, and the reader's line says where; saves
// after that keep no more copies. A file cut again by hand is kept again,
// under the next free name.
void TestEditsFile::wholeFileKeptBeforeACutSave()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/dusty.orf";
    const QString edits = editsFilePath(picture);
    QJsonArray specks;
    for (int i = 0; i < recipelimits::maxSpots + 1; ++i)
        specks.append(QJsonObject{{"x", 0.5}, {"y", 0.5}, {"radius", 0.001}});
    const QJsonObject dusty{{"spots", specks}, {"exposureEV", 0.5}};
    writeBytes(edits, QJsonDocument(QJsonObject{{"recipe", dusty}}).toJson(QJsonDocument::Compact));
    const QByteArray whole = bytesOf(edits);

    StreamCapture err(2);
    const std::optional<Look> look = loadEdits(picture);
    const QByteArray said = err.text();
    QVERIFY(look);
    QCOMPARE(int(look->recipe.spots.size()), recipelimits::maxSpots);
    const QString kept = edits + " (uncut).bak";
    QVERIFY2(said.contains(edits.toUtf8() +
                           " holds more than the editor makes (1 of 10001 spots (more than 10000)): the "
                           "rest is left out, and before a save over it the whole file is "
                           "kept as " +
                           kept.toUtf8() + "\n"),
             said);
    QVERIFY(!QFileInfo::exists(kept)); // reading alone keeps nothing

    saveEdits(picture, *look);
    QCOMPARE(bytesOf(kept), whole);
    QCOMPARE(loadEdits(picture), look);
    saveEdits(picture, lookWithExposure(1));
    QCOMPARE(QDir(folders.pictures).entryList(QDir::Files),
             (QStringList{"dusty.orf.halvex", "dusty.orf.halvex (uncut).bak"}));

    // A snapshot beyond the limits, put in by hand: the next save, of the
    // Look alone, keeps the file whole first and writes the snapshot as the
    // reader keeps it; later saves find nothing more to keep.
    QJsonObject file = readJsonFile(edits);
    file.insert("snapshots", QJsonArray{QJsonObject{{"name", "Dusty"}, {"recipe", dusty}}});
    writeBytes(edits, QJsonDocument(file).toJson());
    const QByteArray withSnapshot = bytesOf(edits);
    saveEdits(picture, lookWithExposure(2));
    QCOMPARE(bytesOf(edits + " (uncut 2).bak"), withSnapshot);
    QCOMPARE(readJsonFile(edits).value("snapshots").toArray().at(0)["recipe"]["spots"].toArray().size(),
             recipelimits::maxSpots);
    saveSnapshots(picture, lookWithExposure(2), loadSnapshots(picture));
    saveEdits(picture, lookWithExposure(3));
    QVERIFY(!QFileInfo::exists(edits + " (uncut 3).bak"));
    QCOMPARE(bytesOf(kept), whole);
}

// The first save beside the picture takes the place of the file the reader
// took, beside the picture or in the fallback folder: that file's snapshots
// and history go on in the new file, and a file the reader cut back is kept
// whole first under the name the reader's line gave. The other, older file
// gives nothing; the fallback file is gone from its place either way.
void TestEditsFile::fileReadIsKeptWholeWhereverItLies_data()
{
    QTest::addColumn<bool>("readFallback"); // the file the reader takes
    QTest::addColumn<bool>("cut");          // it holds more than the editor makes
    QTest::addColumn<bool>("otherOlder");   // the other file exists, older
    for (const bool readFallback : {false, true})
        for (const bool cut : {false, true})
            for (const bool otherOlder : {false, true})
                QTest::addRow("%s, %s, %s", readFallback ? "fallback" : "beside", cut ? "cut" : "whole",
                              otherOlder ? "other older" : "alone")
                    << readFallback << cut << otherOlder;
}

void TestEditsFile::fileReadIsKeptWholeWhereverItLies()
{
    QFETCH(bool, readFallback);
    QFETCH(bool, cut);
    QFETCH(bool, otherOlder);
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/copy.dng";
    const QString beside = editsFilePath(picture);
    const QString fallback = fallbackEditsFilePath(picture);
    const QString read = readFallback ? fallback : beside;
    const QString other = readFallback ? beside : fallback;
    const auto edits = [](double ev, bool dusty, const QString &snapshot) {
        QJsonObject recipe{{"exposureEV", ev}};
        if (dusty) {
            QJsonArray specks;
            for (int i = 0; i < recipelimits::maxSpots + 1; ++i)
                specks.append(QJsonObject{{"x", 0.5}, {"y", 0.5}, {"radius", 0.001}});
            recipe.insert("spots", specks);
        }
        const QJsonObject steps{
            {"base", QJsonObject{{"recipe", QJsonObject{}}}},
            {"steps", QJsonArray{QJsonObject{
                          {"name", snapshot},
                          {"changed", QJsonObject{{">recipe", QJsonObject{{"=exposureEV", ev}}}}}}}},
            {"position", 1}};
        return QJsonDocument(QJsonObject{{"recipe", recipe},
                                         {"snapshots", QJsonArray{QJsonObject{{"name", snapshot},
                                                                              {"recipe", QJsonObject{}}}}},
                                         {"history", steps}})
            .toJson(QJsonDocument::Compact);
    };
    writeBytes(read, edits(1, cut, "Read"));
    const QByteArray whole = bytesOf(read);
    if (otherOlder) {
        writeBytes(other, edits(-1, false, "Older"));
        QFile file(other);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    }

    StreamCapture err(2);
    const std::optional<Look> look = loadEdits(picture);
    const QByteArray said = err.text();
    QVERIFY(look);
    QCOMPARE(look->recipe.exposureEV, 1.0);
    const QString kept = read + " (uncut).bak";
    QCOMPARE(said.contains("kept as " + kept.toUtf8() + "\n"), cut);

    Look edited = *look;
    edited.recipe.exposureEV = 2;
    QCOMPARE(saveEdits(picture, edited), beside);
    QCOMPARE(loadEdits(picture), std::optional<Look>(edited));
    QCOMPARE(loadSnapshots(picture).at(0).name, QString("Read"));
    const std::optional<HistoryRecord> history = loadEditsWithHistory(picture);
    QVERIFY(history);
    QCOMPARE(history->steps.at(0).name, std::string("Read"));
    QVERIFY(!QFileInfo::exists(fallback));
    QCOMPARE(QFileInfo::exists(kept), cut);
    if (cut)
        QCOMPARE(bytesOf(kept), whole);
    QVERIFY(!QFileInfo::exists(other + " (uncut).bak"));
}

// A FIFO where the edits file lies would block the reader: it is passed
// over, named, and the fallback file is read.
void TestEditsFile::fifoBesideThePictureIsPassedOver()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/piped.cr3";
    QDir().mkpath(QFileInfo(fallbackEditsFilePath(picture)).absolutePath());
    writeEditsFile(fallbackEditsFilePath(picture), picture, lookWithExposure(0.75), std::nullopt,
                   std::nullopt);
    QCOMPARE(::mkfifo(QFile::encodeName(editsFilePath(picture)).constData(), 0600), 0);
    StreamCapture err(2);
    const std::optional<Look> look = loadEdits(picture);
    const QByteArray said = err.text();
    QVERIFY(look);
    QCOMPARE(look->recipe.exposureEV, 0.75);
    QVERIFY2(said.contains("passed over " + editsFilePath(picture).toUtf8() + ": it is not a regular file\n"),
             said);
}

// A save killed after its copy was made and before its file was renamed
// into place leaves the copy and a complete temporary file: the next save
// removes the temporary file and keeps no second copy. The user's own copies
// of the edits file stay, whatever their names, as do temporary files not
// written by this program for this picture.
void TestEditsFile::killedSaveLeavesNothingBehind()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/lg.dng";
    const QString edits = editsFilePath(picture);
    QJsonArray specks;
    for (int i = 0; i < recipelimits::maxSpots + 1; ++i)
        specks.append(QJsonObject{{"x", 0.5}, {"y", 0.5}, {"radius", 0.001}});
    writeBytes(edits, QJsonDocument(QJsonObject{{"recipe", QJsonObject{{"spots", specks}}}}).toJson());
    const QByteArray whole = bytesOf(edits);
    writeBytes(edits + " (uncut).bak", whole);
    writeEditsFile(edits + ".saving-aB3xY9", picture, lookWithExposure(1)); // the temporary file left
    writeBytes(edits + ".saving-bC4yZ0", "{\"app\": \"Halvex\"}");
    writeEditsFile(edits + ".saving-Other1", folders.pictures + "/other.dng", lookWithExposure(1));
    const QStringList copies{"lg.dng.halvex.backup", "lg.dng.halvex.before", "lg.dng.halvex.orig01",
                             "lg.dng.halvex.v2edit", "lg.dng.halvex.aB3xY9"};
    for (const QString &copy : copies)
        writeEditsFile(folders.pictures + "/" + copy, picture, lookWithExposure(-1));

    StreamCapture err(2);
    const std::optional<Look> look = loadEdits(picture);
    QVERIFY2(err.text().contains(", and its whole is kept as " + edits.toUtf8() + " (uncut).bak\n"),
             err.text());
    saveEdits(picture, lookWithExposure(2));
    QCOMPARE(bytesOf(edits + " (uncut).bak"), whole);
    QStringList left = QDir(folders.pictures).entryList(QDir::Files);
    left.sort();
    QStringList expected = copies + QStringList{"lg.dng.halvex", "lg.dng.halvex (uncut).bak",
                                                "lg.dng.halvex.saving-Other1", "lg.dng.halvex.saving-bC4yZ0"};
    expected.sort();
    QCOMPARE(left, expected);
    for (const QString &copy : copies)
        QCOMPARE(readEditsFile(folders.pictures + "/" + copy), std::optional<Look>(lookWithExposure(-1)));
}

// When the whole of a cut file cannot be kept (here a file-size limit
// stops the copy), nothing is written over it: the save goes to the
// fallback file and says why, and no part of a copy is left. Once the copy
// can be made, the next save makes it and writes beside the picture.
void TestEditsFile::noSaveOverACutFileWithoutItsCopy()
{
    EditsTestFolders folders;
    const QString picture = folders.pictures + "/lg.dng";
    const QString edits = editsFilePath(picture);
    QJsonArray gradients;
    for (int i = 0; i < recipelimits::maxGradients + 6; ++i)
        gradients.append(QJsonObject{{"points", QJsonArray{QJsonArray{0.5, 0.1}, QJsonArray{0.5, 0.9}}}});
    writeBytes(edits, QJsonDocument(QJsonObject{{"recipe", QJsonObject{{"exposureGradients", gradients}}},
                                                {"marker", QString(100'000, 'm')}})
                          .toJson());
    const QByteArray whole = bytesOf(edits);
    const std::optional<Look> look = loadEdits(picture);
    QVERIFY(look);
    QString moved;
    {
        FileSizeLimit limit(80'000);
        QCOMPARE(saveEdits(picture, *look, &moved), fallbackEditsFilePath(picture));
    }
    QVERIFY2(moved.contains("(its edits file could not be kept whole as " + edits +
                            " (uncut).bak first (File too large)"),
             qPrintable(moved));
    QCOMPARE(bytesOf(edits), whole);
    QCOMPARE(QDir(folders.pictures).entryList(QDir::Files), QStringList{"lg.dng.halvex"});

    QCOMPARE(saveEdits(picture, *look), edits);
    QCOMPARE(bytesOf(edits + " (uncut).bak"), whole);
    QVERIFY(!QFileInfo::exists(fallbackEditsFilePath(picture)));
}

// A save that can go nowhere names the cause in both places, not the save
// file's own words; one that goes to the fallback file says where and why.
void TestEditsFile::failedSavesNameTheirCause()
{
    EditsTestFolders folders;
    const QString picture = folders.blockedPicture("lg.dng");
    QString moved;
    QCOMPARE(saveEdits(picture, lookWithExposure(1), &moved), fallbackEditsFilePath(picture));
    const QString blocked =
        QStringLiteral("the folder %1 cannot be made").arg(QFileInfo(picture).absolutePath());
    QCOMPARE(moved, "The edits of lg.dng could not be saved beside it (" + blocked + "): they are saved in " +
                        fallbackEditsFilePath(picture));

    folders.blockDataFolder();
    try {
        saveEdits(picture, lookWithExposure(2));
        QFAIL("the save did not fail");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()),
                 "Could not save the edits of lg.dng: " + blocked + "; in the fallback folder, the folder " +
                     QFileInfo(fallbackEditsFilePath(picture)).absolutePath() + " cannot be made");
    }
}

QTEST_GUILESS_MAIN(TestEditsFile)
#include "tst_edits_file.moc"
