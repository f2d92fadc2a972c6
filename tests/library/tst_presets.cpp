// Preset files, the preset library on disk, applying presets, favourites,
// colour tags and the order of preset groups.
#include "FileSizeLimit.h"
#include "IsolatedFolders.h"
#include "library/PresetApply.h"
#include "library/PresetLibrary.h"
#include "library/PresetMarks.h"
#include "platform/AppSettings.h"
#include "recipe/RecipeJson.h"

#include "TestFiles.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <sys/stat.h>

using namespace presets;

using testfiles::writeFile;
namespace {

// A minimal preset file by hand.
QByteArray presetText(const QString &name, const QString &extra = QString())
{
    // Both placeholders are filled in one pass, so a "%1" inside the name is not replaced again.
    // The name goes in unescaped and must hold no quote or backslash. The extra text lands right
    // after the tint, so it has to begin with a comma, as in , "category": 5.
    return QStringLiteral("{\"name\": \"%1\", \"recipe\": {}, \"whiteBalance\": \"As shot\",\n"
                          "        \"customTemperature\": 5500, \"customTint\": 0 %2}")
        .arg(name, extra)
        .toUtf8();
}

// Parses the JSON directly instead of going through readPresetFile, so checks on where a file went
// do not depend on the reader under test. A file that cannot be opened gives a marker text, which
// then shows up in the failed comparison; broken JSON gives an empty name.
QString nameIn(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("name")).toString();
}

// Builds the preset in memory only. recipeJson, parts and the look keep their defaults, so a test
// that needs them sets them afterwards.
Preset userPreset(const QString &name, const QString &group = QString(), const QString &category = QString())
{
    Preset p;
    p.name = name;
    p.group = group;
    p.category = category;
    return p;
}

// The label goes in as the group and the category stays empty, so groupLabel() falls through to
// it. An empty label therefore ends up as "More looks".
Preset builtIn(const QString &label)
{
    Preset p = userPreset(QStringLiteral("b"), label);
    p.builtIn = true;
    return p;
}

} // namespace

// Lets a data column carry a vector of presets, as groupOrder_data needs. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<Preset>)

class PresetsTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders_;

    // Only composes a path and creates nothing; libraryListsAndSorts relies on the folder being
    // absent at first. The tests share one folders_ object, so each needs a name of its own or it
    // would find another test's files.
    QString freshFolder(const char *name)
    {
        return folders_.path() + QStringLiteral("/lib-") + QLatin1String(name);
    }

private slots:
    // The rejected rows with a readable object spoil one key each, so a failure points at the
    // check that was lost.
    void readsOnlyFilesWithTheFiveKeys_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("isPreset");
        QTest::newRow("complete") << presetText("Warm") << true;
        // JSON has a single number type, so 5600 without a decimal point must pass the same check
        // as 5600.0.
        QTest::newRow("integer temperature")
            << QByteArray("{\"name\":\"a\",\"recipe\":{},\"whiteBalance\":\"x\",\"customTemperature\":5600,"
                          "\"customTint\":1}")
            << true;
        // The text "0" could be converted to a number, but the reader goes by the JSON type and
        // refuses the file.
        QTest::newRow("tint as string") << QByteArray("{\"name\":\"a\",\"recipe\":{},\"whiteBalance\":\"x\","
                                                      "\"customTemperature\":1,\"customTint\":\"0\"}")
                                        << false;
        QTest::newRow("recipe as array") << QByteArray("{\"name\":\"a\",\"recipe\":[],\"whiteBalance\":\"x\","
                                                       "\"customTemperature\":1,\"customTint\":0}")
                                         << false;
        QTest::newRow("no name")
            << QByteArray("{\"recipe\":{},\"whiteBalance\":\"x\",\"customTemperature\":1,\"customTint\":0}")
            << false;
        QTest::newRow("broken json") << QByteArray("{\"name\": ") << false;
        // This is valid JSON, but its top level is an array, so there is no object in which to
        // look up the keys.
        QTest::newRow("array top") << QByteArray("[1,2]") << false;
    }
    void readsOnlyFilesWithTheFiveKeys()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, isPreset);
        // The rows write to the same path one after another, so a row also depends on the reader
        // not handing back what the row before it stored there.
        const QString path = folders_.path() + "/one.json";
        writeFile(path, text);
        QCOMPARE(readPresetFile(path, QString()).has_value(), isPreset);
    }

    void readsPartsWhiteBalanceAndCategory_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QString>("category");
        QTest::newRow("no parts") << QString() << QStringList() << QString();
        // A wrongly typed optional key does not disqualify the file, unlike the five required
        // ones. It reads as absent, here as an empty parts list.
        QTest::newRow("parts as string") << ", \"parts\": \"film\"" << QStringList() << QString();
        // The 3 is dropped while the texts around it stay in their order, so one bad entry does
        // not cost the whole list.
        QTest::newRow("non-strings skipped")
            << ", \"parts\": [\"film\", 3, \"exposure\"]" << QStringList{"film", "exposure"} << QString();
        QTest::newRow("category trimmed")
            << ", \"category\": \"  Portraits \"" << QStringList() << "Portraits";
        QTest::newRow("category number") << ", \"category\": 5" << QStringList() << QString();
    }
    void readsPartsWhiteBalanceAndCategory()
    {
        QFETCH(QString, extra);
        QFETCH(QStringList, parts);
        QFETCH(QString, category);
        const QString path = folders_.path() + "/x.json";
        writeFile(path, presetText("Warm", extra));
        // The group comes from the caller and not from the file's text, since it stands for the
        // folder the file lies in.
        const auto preset = readPresetFile(path, "G");
        QVERIFY(preset);
        QCOMPARE(preset->name, QString("Warm"));
        QCOMPARE(preset->group, QString("G"));
        QCOMPARE(preset->parts, parts);
        QCOMPARE(preset->category, category);
        // presetText writes "As shot", which the reader turns into mode 1.
        QCOMPARE(preset->look.whiteBalance, 1);
    }

    // A preset file larger than the cap is passed over rather than read
    // whole; one at the cap is read. A FIFO in the folder neither blocks the
    // library nor hides the presets beside it.
    void oversizedFilesAndFifosArePassedOver()
    {
        const QString folder = folders_.path() + "/capped";
        QVERIFY(QDir().mkpath(folder));
        const QByteArray text = presetText("Warm");
        QByteArray atCap = text;
        // JSON allows blanks after the closing brace, so the padded text is still a valid preset
        // and size alone decides. at.json ends up exactly at the cap and over.json one byte past
        // it.
        atCap.append(QByteArray(maxPresetFileBytes - text.size(), ' '));
        writeFile(folder + "/at.json", atCap);
        writeFile(folder + "/over.json", atCap + ' ');
        QVERIFY(readPresetFile(folder + "/at.json", QString()));
        QVERIFY(!readPresetFile(folder + "/over.json", QString()));
        // Opening a FIFO for reading normally waits until some process opens it for writing.
        // Nobody does so here, so a reader that opened it plainly would hang the test instead of
        // failing it.
        QCOMPARE(::mkfifo(QFile::encodeName(folder + "/piped.json").constData(), 0600), 0);
        QVERIFY(!readPresetFile(folder + "/piped.json", QString()));
        // Three names end in .json in this folder, but only at.json yields a preset; the other two
        // are skipped without an error.
        const std::vector<Preset> listed = PresetLibrary(folder).presets();
        QCOMPARE(listed.size(), size_t(1));
        QCOMPARE(listed.front().name, QString("Warm"));
    }

    // A file read again gives what it holds now: its bytes changed at the
    // same length, or the same bytes read for another group.
    void readsAgainWhatTheFileHoldsNow()
    {
        const QString path = folders_.path() + "/again.json";
        writeFile(path, presetText("Warm", QString()));
        QCOMPARE(readPresetFile(path, "G")->name, QString("Warm"));
        // "Cold" is as long as "Warm", so the file size does not change. A reader that remembered
        // results by path and size would still answer "Warm".
        writeFile(path, presetText("Cold", QString()));
        QCOMPARE(readPresetFile(path, "G")->name, QString("Cold"));
        // The bytes are unchanged here and only the group differs, so a remembered preset must not
        // bring its earlier "G" along.
        QCOMPARE(readPresetFile(path, "H")->group, QString("H"));
        writeFile(path, "{}");
        QVERIFY(!readPresetFile(path, "H"));
        // Going back to a valid text after a failed read shows that the failure does not stick to
        // the path.
        writeFile(path, presetText("Warm", QString()));
        QCOMPARE(readPresetFile(path, "H")->name, QString("Warm"));
    }
    void whiteBalanceNames()
    {
        const QString path = folders_.path() + "/wb.json";
        // Writes a file with the given white balance name and returns the mode read from it. The
        // result is dereferenced unchecked, which holds because the text has all five keys
        // whatever the name is.
        const auto modeOf = [&](const char *name) {
            writeFile(path,
                      QStringLiteral(
                          "{\"name\":\"a\",\"recipe\":{},\"whiteBalance\":\"%1\",\"customTemperature\":1,\n"
                          "                \"customTint\":0}")
                          .arg(QLatin1String(name))
                          .toUtf8());
            return readPresetFile(path, QString())->look.whiteBalance;
        };
        QCOMPARE(modeOf("Daylight D65"), 3);
        QCOMPARE(modeOf("Tungsten 2850 K"), 5);
        // An unknown name does not make the file invalid; it falls back to mode 0.
        QCOMPARE(modeOf("Sunny"), 0);
    }

    // What belongs to one picture never reaches a preset file.
    void fileLeavesOutThePicturesOwnParts()
    {
        Preset p = userPreset("Whole");
        // One entry in each list and a changed geometry are enough: with the defaults left in
        // place, a missing key could just mean that there was nothing to write.
        p.look.recipe.masks.resize(1);
        p.look.recipe.exposureGradients.resize(1);
        p.look.recipe.spots.resize(1);
        p.look.recipe.frameGeometry.quarterTurns = 1;
        p.look.recipe.frameGeometry.crop = NormalizedRect{0.1, 0.1, 0.5, 0.5};
        p.look.whiteBalance = 6;
        p.look.customTemperature = 4100;
        // The built-in flag and the category are set so that the key list below can show that
        // neither gets into the file.
        p.builtIn = true;
        p.category = "Cat";
        const QJsonObject json = presetFileJson(p);
        const QJsonObject recipe = json.value("recipe").toObject();
        // A missing key would also read as an array of size 0, which is why the next line asks for
        // the key itself. Masks stay as an empty array, whereas the other three keys are gone
        // altogether.
        QCOMPARE(recipe.value("masks").toArray().size(), 0);
        QVERIFY(recipe.contains("masks"));
        QVERIFY(!recipe.contains("exposureGradients"));
        QVERIFY(!recipe.contains("spots"));
        QVERIFY(!recipe.contains("frameGeometry"));
        // QJsonObject returns its keys sorted, so the expected list is alphabetical. Comparing the
        // whole list also catches extra keys: "parts" is absent as long as the preset names no
        // parts.
        QCOMPARE(json.keys(),
                 (QStringList{"customTemperature", "customTint", "name", "recipe", "whiteBalance"}));
        // Mode 6 is written by name and not by number, the reverse of the lookup that
        // whiteBalanceNames checks.
        QCOMPARE(json.value("whiteBalance").toString(), QString("Custom"));
        QCOMPARE(json.value("customTemperature").toDouble(), 4100.0);

        p.parts = QStringList{"exposure", "film"};
        QCOMPARE(presetFileJson(p).value("parts").toArray(), (QJsonArray{"exposure", "film"}));
    }

    // Each row sends one text through both conversions, because file and folder names treat
    // leading dots and outer blanks differently.
    void fileAndFolderNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folderName");
        QTest::newRow("reserved") << "B/W: strong"
                                  << "B-W- strong.json"
                                  << "B-W- strong";
        // Seven reserved characters are replaced here, one dash for each; the slash and the colon
        // in the row above make up the nine.
        QTest::newRow("all nine") << "a*b?c\"d<e>f|g\\h"
                                  << "a-b-c-d-e-f-g-h.json"
                                  << "a-b-c-d-e-f-g-h";
        // A leading dot would make the file hidden, and the library does not list hidden files.
        // The file name swaps it for an underscore, while the folder name drops it.
        QTest::newRow("one dot") << ".night"
                                 << "_night.json"
                                 << "night";
        // Only the first dot is replaced in the file name, since the second no longer leads. The
        // folder name loses the whole run of dots.
        QTest::newRow("two dots") << "..night"
                                  << "_.night.json"
                                  << "night";
        QTest::newRow("blanks kept in file") << " x "
                                             << " x .json"
                                             << "x";
        // In the file name the blanks come first, so the dots do not lead and stay. For the folder
        // the blanks must go before the dots: stripped the other way round, the dots would still
        // be shielded by the blanks.
        QTest::newRow("group trimmed") << "  ..Street/Night "
                                       << "  ..Street-Night .json"
                                       << "Street-Night";
        // The file name is the underscore, the two remaining dots and ".json". Nothing is left of
        // the folder name, and an empty group means the top folder.
        QTest::newRow("only dots") << "..."
                                   << "_...json"
                                   << "";
        QTest::newRow("other scripts") << "Ночь 夜"
                                       << "Ночь 夜.json"
                                       << "Ночь 夜";
    }
    void fileAndFolderNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, fileName);
        QFETCH(QString, folderName);
        QCOMPARE(presetFileName(text), fileName);
        QCOMPARE(presetGroupFolderName(text), folderName);
    }

    void libraryListsAndSorts()
    {
        const QString root = freshFolder("list");
        PresetLibrary library(root);
        // The folder does not exist yet, which counts as an empty library and not as an error. The
        // same object finds the files written below, so the listing has to come from the disk on
        // each call.
        QVERIFY(library.groups().isEmpty());
        QVERIFY(library.presets().empty());

        writeFile(root + "/Warm.json", presetText("Warm"));
        writeFile(root + "/notes.txt", "hello");
        writeFile(root + "/broken.json", "{");
        // The suffix is matched regardless of case, so this file is listed, while notes.txt does
        // not even reach the scan.
        writeFile(root + "/UPPER.JSON", presetText("upper"));
        writeFile(root + "/Soft/Warm.json", presetText("Warm"));
        // File names and preset names run in opposite order: a1 holds "Item 2" and a2 holds "Item
        // 10". That separates the scan, sorted by file name, from presets(), sorted by preset
        // name.
        writeFile(root + "/Soft/a2.json", presetText("Item 10"));
        writeFile(root + "/Soft/a1.json", presetText("Item 2"));
        writeFile(root + "/Group 10/x.json", presetText("warm"));
        // Only files directly inside a group folder count. This one lies a level too deep and is
        // never read, yet "Group 2" still appears among the groups.
        writeFile(root + "/Group 2/deep/y.json", presetText("Deep"));
        writeFile(root + "/.hidden.json", presetText("Hidden"));

        QCOMPARE(library.groups(), (QStringList{"Group 2", "Group 10", "Soft"}));
        QStringList scanned;
        // The scan also returns files that could not be read as presets, with an empty optional;
        // the "!" marks them in the comparison.
        for (const auto &[path, preset] : library.scan())
            scanned << QFileInfo(path).fileName() + (preset ? "" : "!");
        // The top folder comes first, then the groups in their own order. Within a folder capitals
        // sort before small letters, hence "Warm.json" ahead of "broken.json".
        QCOMPARE(scanned, (QStringList{"UPPER.JSON", "Warm.json", "broken.json!", "x.json", "Warm.json",
                                       "a1.json", "a2.json"}));
        QStringList names;
        QStringList groups;
        for (const Preset &p : library.presets()) {
            names << p.name;
            groups << p.group;
        }
        // Numeric, case-blind order; the top folder's "Warm" wins.
        QCOMPARE(names, (QStringList{"Item 2", "Item 10", "upper", "Warm", "warm"}));
        // Equal names are merged only when their case matches too: "Warm" from Soft gives way to
        // the one in the top folder, while "warm" from Group 10 stays as a preset of its own.
        QCOMPARE(groups, (QStringList{"Soft", "Soft", "", "", "Group 10"}));
    }

    void saveMovesAndReplaces()
    {
        const QString root = freshFolder("save");
        PresetLibrary library(root);
        // A missing folder and group are made.
        library.save(userPreset("Warm", "Street/Night"));
        QCOMPARE(nameIn(root + "/Street-Night/Warm.json"), QString("Warm"));

        // The file follows its preset into the new group.
        writeFile(root + "/Warm.json", presetText("Hot"));
        // The old file is found by the name stored inside it, since it is called Warm.json but
        // holds "Hot". In the new group the file is named after the preset, and the old one is
        // removed so that "Hot" does not exist twice.
        library.save(userPreset("Hot", "Soft"));
        QCOMPARE(nameIn(root + "/Soft/Hot.json"), QString("Hot"));
        QVERIFY(!QFile::exists(root + "/Warm.json"));

        // An existing file in the target folder is overwritten in place.
        writeFile(root + "/warm-old.json", presetText("Cold"));
        Preset cold = userPreset("Cold");
        cold.look.customTint = 7;
        library.save(cold);
        // "Cold" already lives in warm-old.json in the target folder, so that file keeps its name.
        // A new Cold.json would leave two files for one preset.
        QVERIFY(!QFile::exists(root + "/Cold.json"));
        QCOMPARE(readPresetFile(root + "/warm-old.json", QString())->look.customTint, 7.0);
    }

    // A full disk during a save: the error is said and the preset already
    // there is kept whole.
    void saveOnAFullDiskKeepsThePreset()
    {
        const QString root = freshFolder("full");
        PresetLibrary library(root);
        library.save(userPreset("Warm"));
        QFile saved(root + "/Warm.json");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The bytes are kept for the comparison at the end, because a name or a tint alone would
        // not reveal a file that was cut short.
        const QByteArray before = saved.readAll();
        saved.close();
        Preset changed = userPreset("Warm");
        changed.look.customTint = 9;
        try {
            // The limit is half the size of the file already saved, and the changed preset needs
            // about as much room as that one did. The object lives only inside the try block, so
            // it is gone before the file is read again.
            FileSizeLimit full(before.size() / 2);
            library.save(changed);
            // QFAIL records the failure and returns from the test function. It is not an
            // exception, so the handler below does not swallow it.
            QFAIL("the save did not fail");
        } catch (const std::runtime_error &e) {
            // The message names the final file, not some intermediate one, and goes on after the
            // colon with the reason.
            QVERIFY2(QString::fromUtf8(e.what()).startsWith("cannot write " + root + "/Warm.json: "),
                     e.what());
        }
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), before);
    }

    // A preset the reader would pass over is never written: the one there
    // stays, and one of the reader's largest size is saved and read back.
    void saveKeepsInsideTheReadersLimit()
    {
        const QString root = freshFolder("limit");
        PresetLibrary library(root);
        // The list of texts serves as ballast. With the 1024 KiB named in the message below,
        // 1,048,576 / 30,000 gives 34 texts or 1,020,000 letters. That leaves 28,576 bytes for the
        // last text and the JSON around them all.
        Preset long_ = userPreset("Long");
        // Texts no longer than the reader takes, the last one sized to fit.
        for (int i = 0; i < int(maxPresetFileBytes / 30'000); ++i)
            long_.look.recipe.panelsOff.push_back(std::string(30'000, char('a' + i % 26)));
        // The one-letter text is saved first so that its quotes and its separator are already part
        // of the measured size.
        long_.look.recipe.panelsOff.push_back("z");
        library.save(long_);
        QFile saved(root + "/Long.json");
        // A plain letter takes one byte in JSON, so adding as many as the cap leaves free brings
        // the file exactly to the cap. The size is taken from the first save on disk.
        long_.look.recipe.panelsOff.back() += std::string(size_t(maxPresetFileBytes - QFileInfo(saved).size()), 'z');
        library.save(long_);
        QCOMPARE(QFileInfo(saved).size(), maxPresetFileBytes);
        QCOMPARE(readPresetFile(root + "/Long.json", QString())->look.recipe.panelsOff,
                 long_.look.recipe.panelsOff);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray atLimit = saved.readAll();
        saved.close();
        // One more entry takes the text past the cap, as the file was exactly full.
        long_.look.recipe.panelsOff.push_back("y");
        try {
            library.save(long_);
            QFAIL("a preset past the reader's limit was written");
        } catch (const std::runtime_error &e) {
            // Reaching this handler is not enough: the text of the error shows that the size check
            // stopped the save and not a failed write.
            QVERIFY2(QByteArray(e.what()).contains("more than the 1024 KiB a preset file may hold"), e.what());
        }
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), atLimit);
    }

    // "a/b" and "a-b" share a file name: the second save must not replace
    // the first preset.
    void collidingNamesKeepBothPresets()
    {
        const QString root = freshFolder("collide");
        PresetLibrary library(root);
        library.save(userPreset("a/b"));
        library.save(userPreset("a-b"));
        library.save(userPreset("a:b"));
        // The first preset keeps the plain name; later ones get a number before the suffix,
        // starting at 2. A file counts as taken when the name stored in it differs from the one
        // being saved.
        QCOMPARE(nameIn(root + "/a-b.json"), QString("a/b"));
        QCOMPARE(nameIn(root + "/a-b 2.json"), QString("a-b"));
        QCOMPARE(nameIn(root + "/a-b 3.json"), QString("a:b"));
        // Saving again replaces each preset's own file.
        library.save(userPreset("a-b"));
        // A count of three shows that saving "a-b" again went to "a-b 2.json" and did not add a
        // fourth file.
        QCOMPARE(library.presets().size(), std::size_t(3));
    }

    void moveToGroupNumbersTakenNames()
    {
        const QString root = freshFolder("move");
        PresetLibrary library(root);
        writeFile(root + "/Warm.json", presetText("Warm"));
        writeFile(root + "/Soft/Warm.json", presetText("Other"));
        // Soft/Warm.json already belongs to "Other", so the moved file has to take a number.
        library.moveToGroup("Warm", "Soft");
        QCOMPARE(nameIn(root + "/Soft/Warm 2.json"), QString("Warm"));
        writeFile(root + "/Warm.json", presetText("Warm"));
        // Soft now holds a "Warm" of its own in "Warm 2.json". The move does not overwrite it
        // although the preset name is the same, but goes on to the next free number.
        library.moveToGroup("Warm", "Soft");
        QCOMPARE(nameIn(root + "/Soft/Warm 3.json"), QString("Warm"));

        // Already there: nothing changes; an empty group is the top folder.
        library.moveToGroup("Other", "Soft");
        QCOMPARE(nameIn(root + "/Soft/Warm.json"), QString("Other"));
        // A group of blanks is trimmed to nothing. The file keeps the name it had, Warm.json,
        // rather than taking one from "Other"; that name is free because the earlier moves emptied
        // the top folder.
        library.moveToGroup("Other", "  ");
        QCOMPARE(nameIn(root + "/Warm.json"), QString("Other"));
        // An unknown name must pass quietly, as an exception would fail the test here.
        library.moveToGroup("Nobody", "Soft");
    }

    void removeMovesEveryFileToTheTrash()
    {
        const QString root = freshFolder("remove");
        PresetLibrary library(root);
        writeFile(root + "/Warm.json", presetText("Warm"));
        // The second copy has another file name and another folder, so it can only be found by the
        // name inside the file.
        writeFile(root + "/Soft/w.json", presetText("Warm"));
        writeFile(root + "/Soft/k.json", presetText("Keep"));
        library.remove("Nobody");
        library.remove("Warm");
        QVERIFY(!QFile::exists(root + "/Warm.json"));
        QVERIFY(!QFile::exists(root + "/Soft/w.json"));
        QVERIFY(QFile::exists(root + "/Soft/k.json"));
        // The trash lies inside the test's own folder, so the run checks it there and not in the
        // user's trash.
        QVERIFY(!QDir(folders_.path() + "/xdg-data/Trash/files").entryList(QDir::Files).isEmpty());
    }

    void errorsNameThePaths()
    {
        const QString root = freshFolder("errors");
        // A plain file occupies the group's name, so the folder cannot be made and the save has to
        // fail.
        writeFile(root + "/Soft", "a file where the group folder should be");
        PresetLibrary library(root);
        try {
            library.save(userPreset("Warm", "Soft"));
            QFAIL("saved into a file");
        } catch (const std::runtime_error &e) {
            // The expected text stops after the group name, so the message may name either the
            // folder or the file inside it.
            QVERIFY2(QString(e.what()).startsWith("cannot write " + root + "/Soft"), e.what());
        }
    }

    void defaultFolderFollowsTheEnvironment()
    {
        qputenv("HALVEX_PRESETS_DIR", "/some/where");
        QCOMPARE(PresetLibrary::defaultFolder(), QString("/some/where"));
        // The variable belongs to the whole process. It has to go both for the default below and
        // for tests that run later.
        qunsetenv("HALVEX_PRESETS_DIR");
        QVERIFY(PresetLibrary::defaultFolder().endsWith("/Presets"));
    }

    void applyWholeKeepsSpotsAndUnsavedLensSettings()
    {
        Look current;
        current.recipe.spots.resize(2);
        current.recipe.lensProfile = "Own lens";
        current.recipe.lensVignetting = 40;
        current.whiteBalance = 2;
        Preset p = userPreset("Whole");
        p.look.recipe.lensProfile = "Preset lens";
        p.look.recipe.lensVignetting = 10;
        p.look.whiteBalance = 4;
        // recipeJson stands for the keys the preset's file really held. The look also says
        // vignetting 10, but that key is not listed here, so the current 40 has to survive.
        p.recipeJson = QJsonObject{{"lensProfile", "Preset lens"}};
        const Look result = applyPresetToLook(p, current);
        QCOMPARE(result.recipe.spots.size(), std::size_t(2));
        QCOMPARE(result.recipe.lensProfile, std::string("Preset lens"));
        QCOMPARE(result.recipe.lensVignetting, 40.0);
        // With no parts named, the preset applies as a whole, and its white balance comes along.
        QCOMPARE(result.whiteBalance, 4);
    }

    void applyPartsSetsOnlyTheirKeys_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QJsonObject>("recipe");
        QTest::addColumn<QStringList>("changed"); // Recipe JSON keys whose value moves to the preset's
        // The profile is given in the recipe but missing from the expected changes: the lens part
        // moves the correction and the vignetting and leaves the current profile alone.
        QTest::newRow("lens part") << QStringList{"lens"}
                                   << QJsonObject{{"lensCorrection", false},
                                                  {"lensVignetting", 20},
                                                  {"lensProfile", "P"}}
                                   << QStringList{"lensCorrection", "lensVignetting"};
        // Part names are compared with their case, and an unknown one changes nothing instead of
        // falling back to the whole preset.
        QTest::newRow("capital Film matches nothing")
            << QStringList{"Film"} << QJsonObject{{"lensVignetting", 20}} << QStringList{};
    }
    void applyPartsSetsOnlyTheirKeys()
    {
        QFETCH(QStringList, parts);
        QFETCH(QJsonObject, recipe);
        QFETCH(QStringList, changed);
        Look current;
        // These values differ from those in the rows, since equal ones would hide a key that moved
        // by mistake.
        current.recipe.lensProfile = "Own";
        current.recipe.lensVignetting = 5;
        Preset p = userPreset("Part");
        p.parts = parts;
        p.recipeJson = recipe;
        const QJsonObject before = recipeToJson(current.recipe);
        const QJsonObject after = recipeToJson(applyPresetToLook(p, current).recipe);
        // Walking the keys from both sides also catches a key that appears or vanishes; it reads
        // as undefined on the other side. Keys found in both are simply compared twice.
        for (const QString &key : before.keys() + after.keys()) {
            const bool moved = changed.contains(key);
            QCOMPARE(after.value(key), moved ? recipe.value(key) : before.value(key));
        }
    }

    void applyExposurePartResetsMissingKeysOnly()
    {
        Look current;
        current.recipe.noFilm = true;
        current.recipe.exposureEV = 2;
        current.recipe.digital = Recipe{}.digital;
        current.whiteBalance = 3;
        Preset probe = userPreset("p");
        probe.parts = QStringList{"exposure"};
        // Exposure is deliberately left out of the keys, so the current value of 2 has to give way
        // to the default, while brightness takes the 0.15.
        probe.recipeJson = QJsonObject{{"brightness", 0.15}}; // within the slider's range
        const Look result = applyPresetToLook(probe, current);
        // The preset's file leaves "exposureEV" out: back to its default.
        QCOMPARE(result.recipe.exposureEV, Recipe{}.exposureEV);
        QCOMPARE(recipeToJson(result.recipe).value("brightness").toDouble(), 0.15);
        QVERIFY(result.recipe.noFilm); // the film part stays
        QCOMPARE(result.whiteBalance, 3);

        Preset wb = userPreset("wb");
        wb.parts = QStringList{"whiteBalance"};
        wb.look.whiteBalance = 6;
        wb.look.customTemperature = 3300;
        wb.look.customTint = -4;
        const Look balanced = applyPresetToLook(wb, current);
        // The white balance part takes the mode, temperature and tint from the preset's look and
        // must not touch the recipe, here compared as a whole.
        QCOMPARE(balanced.recipe, current.recipe);
        QCOMPARE(balanced.whiteBalance, 6);
        QCOMPARE(balanced.customTemperature, 3300.0);
        QCOMPARE(balanced.customTint, -4.0);
    }

    void noFilmAndSuits_data()
    {
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<QJsonObject>("recipe");
        QTest::addColumn<bool>("wholeNoFilm");
        // The expected answer has three values: 1 for a preset made without film, 0 for one with
        // film, and -1 when the preset says nothing about it.
        QTest::addColumn<int>("noFilm");
        QTest::newRow("whole with film") << QStringList{} << QJsonObject{} << false << 0;
        QTest::newRow("whole RAW edit") << QStringList{} << QJsonObject{} << true << 1;
        QTest::newRow("film part, no key") << QStringList{"film"} << QJsonObject{} << false << 0;
        QTest::newRow("film part, noFilm")
            << QStringList{"film"} << QJsonObject{{"noFilm", true}} << false << 1;
        // The number 1 is not a JSON true, so it counts as unset and the preset stays a film
        // preset.
        QTest::newRow("film part, noFilm not bool")
            << QStringList{"film"} << QJsonObject{{"noFilm", 1}} << false << 0;
        QTest::newRow("Film capital") << QStringList{"Film"} << QJsonObject{{"noFilm", true}} << false << -1;
        // Once parts are named, the flag in the look is ignored. The row sets it to true and still
        // expects -1, because the film part is not among them.
        QTest::newRow("exposure only") << QStringList{"exposure"} << QJsonObject{} << true << -1;
    }
    void noFilmAndSuits()
    {
        QFETCH(QStringList, parts);
        QFETCH(QJsonObject, recipe);
        QFETCH(bool, wholeNoFilm);
        QFETCH(int, noFilm);
        Preset p;
        p.parts = parts;
        p.recipeJson = recipe;
        p.look.recipe.noFilm = wholeNoFilm;
        QCOMPARE(p.noFilm(), noFilm);
        // A preset is turned away only when it says the opposite of the mode. With -1 both lines
        // expect true, so a preset without a film part suits either mode.
        QCOMPARE(p.suits(true), noFilm != 0);
        QCOMPARE(p.suits(false), noFilm != 1);
    }

    // When nothing suits the mode the list says why: how many presets wait
    // in the other mode.
    void noSuitingPresetsSaysWhy()
    {
        Preset film;
        film.name = "Warm film";
        Preset raw = film;
        raw.look.recipe.noFilm = true;
        QCOMPARE(noSuitingPresetsText({}, true), QString("No presets yet"));
        QCOMPARE(noSuitingPresetsText({film}, true),
                 QString("No presets for RAW Edit yet (1 for Film Edit)"));
        // Both entries carry the same name and are still counted as two; the text counts presets,
        // not names.
        QCOMPARE(noSuitingPresetsText({raw, raw}, false),
                 QString("No presets for Film Edit yet (2 for RAW Edit)"));
    }

    void favouritesAndColourTags()
    {
        appSettings()->setValue("presets/favorites", QStringList{"A", "B", "C"});
        // "B" is a favourite already. Setting it again moves it to the end instead of listing it
        // twice.
        setFavoritePreset("B", true);
        QCOMPARE(favoritePresets(), (QStringList{"A", "C", "B"}));
        setFavoritePreset("Z", false);
        QCOMPARE(favoritePresets(), (QStringList{"A", "C", "B"}));
        setFavoritePreset("A", false);
        QVERIFY(!isFavoritePreset("A"));
        QVERIFY(isFavoritePreset("C"));
        QVERIFY(!isFavoritePreset("c"));

        setPresetColor("Cinema", QColor(255, 0, 0, 128));
        // The stored text has no place for the alpha value, so a half-transparent red comes back
        // opaque.
        QCOMPARE(appSettings()->value("presets/color/Cinema").toString(), QString("#ff0000"));
        QCOMPARE(presetColor("Cinema"), QColor(255, 0, 0));
        // An invalid colour clears the tag and removes its key, so no empty entry stays behind in
        // the settings.
        setPresetColor("Cinema", QColor());
        QVERIFY(!appSettings()->contains("presets/color/Cinema"));
        QVERIFY(!presetColor("Cinema").isValid());
        appSettings()->setValue("presets/color/Odd", "no colour");
        QVERIFY(!presetColor("Odd").isValid());
    }

    // The test peels off one source at a time: the category wins over the group, and with both
    // empty the built-in flag picks between the two fallback labels.
    void groupLabels()
    {
        Preset p = userPreset("x", "Cinema", "Portraits");
        p.builtIn = true;
        QCOMPARE(p.groupLabel(), QString("Portraits"));
        p.category.clear();
        QCOMPARE(p.groupLabel(), QString("Cinema"));
        p.group.clear();
        QCOMPARE(p.groupLabel(), QString("More looks"));
        p.builtIn = false;
        QCOMPARE(p.groupLabel(), QString("Yours"));
    }

    void groupOrder_data()
    {
        QTest::addColumn<std::vector<Preset>>("presets");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("empty") << std::vector<Preset>{} << QStringList{};
        // "Tessin" comes out before "Cinema" although it goes in later, so these labels have fixed
        // places. A label without a place follows them, and "More looks" closes the list.
        QTest::newRow("built-in places")
            << std::vector<Preset>{builtIn(""), builtIn("Cinema"), builtIn("Tessin"), builtIn("extra")}
            << QStringList{"Tessin", "Cinema", "extra", "More looks"};
        // Labels without a place are sorted regardless of case, which puts "Abc" before "cinema".
        QTest::newRow("lower-case label is unplaced")
            << std::vector<Preset>{builtIn("cinema"), builtIn("Dynamic"), builtIn("Abc")}
            << QStringList{"Dynamic", "Abc", "cinema"};
        // The user's own "Cinema" joins the built-in label and does not appear again. The
        // remaining user groups follow, "Yours" first and then the names sorted without regard to
        // case.
        QTest::newRow("user after built-in")
            << std::vector<Preset>{builtIn("Cinema"), userPreset("u"), userPreset("v", "b"),
                                   userPreset("w", "A"), userPreset("x", "Cinema")}
            << QStringList{"Cinema", "Yours", "A", "b"};
        // Here "1" sorts before "2" character by character, unlike PresetLibrary::groups(), which
        // puts "Group 2" before "Group 10".
        QTest::newRow("user groups not numeric")
            << std::vector<Preset>{userPreset("a", "Group 2"), userPreset("b", "Group 10")}
            << QStringList{"Group 10", "Group 2"};
        QTest::newRow("only ungrouped user")
            << std::vector<Preset>{userPreset("a"), userPreset("b")} << QStringList{"Yours"};
        QTest::newRow("category Yours is a user group")
            << std::vector<Preset>{userPreset("a", "", "Yours")} << QStringList{"Yours"};
    }
    void groupOrder()
    {
        QFETCH(std::vector<Preset>, presets);
        QFETCH(QStringList, order);
        QCOMPARE(presetGroupOrder(presets), order);
    }
};

// Supplies main and runs the private slots, calling a slot once per row where a function of the
// same name with _data exists. The class is defined in this source file, so the generated moc code
// has to be included after it.
QTEST_MAIN(PresetsTest)
#include "tst_presets.moc"
