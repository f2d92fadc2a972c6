// Edits files that hold more than the editor makes, given to the program
// itself on its command line: one run that changes the white balance and
// exports, so that it saves over the file. Whatever the reader cut, and
// wherever the file lies, the whole file is kept byte for byte before the
// first save, once, and the run names each cut with its count.

#include "ProgramRun.h"
#include "raw/RawFixtures.h"
#include "recipe/UncutCopy.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

using programrun::Finished;

QJsonArray repeated(const QJsonValue &value, int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(value);
    return array;
}

// An edits file of the Daylight Look with a key of its own, and `extra`
// (recipe members, or top-level parts) put in.
QByteArray editsFile(const QJsonObject &recipeExtra, const QJsonObject &topExtra)
{
    QJsonObject recipe{{"exposureEV", 0.25}};
    for (auto it = recipeExtra.begin(); it != recipeExtra.end(); ++it)
        recipe.insert(it.key(), it.value());
    QJsonObject top{{"recipe", recipe}, {"whiteBalance", "Daylight"}, {"marker", "kept"}};
    for (auto it = topExtra.begin(); it != topExtra.end(); ++it)
        top.insert(it.key(), it.value());
    return QJsonDocument(top).toJson(QJsonDocument::Compact);
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestEditsCuts : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString sample_;

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // What the reader cuts does not depend on the picture: a small one
        // keeps each of the many runs short.
        sample_ = dir_.filePath("ramp.dng");
        QVERIFY(fixtures::linear(240, 160, fixtures::greyRamp(0.05, 0.8, 240), false).write(sample_));
    }

    void wholeFileKeptBeforeTheFirstSave_data()
    {
        QTest::addColumn<QByteArray>("edits");
        QTest::addColumn<QString>("said"); // the cut as the run names it
        QTest::addColumn<bool>("fallback");

        const QJsonObject speck{{"x", 0.5}, {"y", 0.5}, {"radius", 0.001}};
        const QJsonObject gradient{{"points", QJsonArray{QJsonArray{0.5, 0.1}, QJsonArray{0.5, 0.9}}},
                                   {"stops", 0.5}};
        QJsonArray points;
        for (int i = 0; i < 100'001; ++i)
            points.append(QJsonArray{0.5, 0.5});
        const QJsonObject longStroke{{"radius", 0.01}, {"points", points}};
        const QJsonObject brush{{"shape", "brush"}, {"strokes", QJsonArray{longStroke}}};
        const QJsonObject step{{"name", "Step"}, {"changed", QJsonObject{}}};
        const QJsonObject daylight{{"recipe", QJsonObject{{"exposureEV", 0.25}}},
                                   {"whiteBalance", "Daylight"}};
        const QJsonObject cloudy{{"recipe", QJsonObject{{"exposureEV", 0.25}}}, {"whiteBalance", "Cloudy"}};

        struct Kind {
            const char *name;
            QByteArray edits;
            QString said;
        };
        const Kind kinds[] = {
            {"history",
             editsFile({}, {{"history", QJsonObject{{"base", daylight},
                                                    {"steps", repeated(step, 10'001)},
                                                    {"position", 10'001}}}}),
             "1 of 10001 history steps (more than 10000)"},
            {"snapshot",
             editsFile({},
                       {{"snapshots", QJsonArray{QJsonObject{
                                          {"name", "Dusty"},
                                          {"recipe", QJsonObject{{"spots", repeated(speck, 10'005)}}}}}}}),
             "snapshot \"Dusty\": 5 of 10005 spots (more than 10000)"},
            {"masks", editsFile({{"masks", repeated(QJsonObject{{"shape", "brush"}}, 515)}}, {}),
             "3 of 515 masks (more than 512)"},
            {"spots", editsFile({{"spots", repeated(speck, 10'002)}}, {}),
             "2 of 10002 spots (more than 10000)"},
            {"strokes", editsFile({{"masks", QJsonArray{brush}}}, {}),
             "1 of 100001 brush stroke points (more than 100000 in a stroke)"},
            {"gradients", editsFile({{"exposureGradients", repeated(gradient, 70)}}, {}),
             "6 of 70 exposure gradients (more than 64)"},
            {"history elsewhere",
             editsFile({}, {{"history",
                             QJsonObject{{"base", cloudy}, {"steps", repeated(step, 3)}, {"position", 3}}}}),
             "its 3 saved history steps do not end at its look and are left out"},
        };
        for (const bool fallback : {false, true})
            for (const Kind &kind : kinds)
                QTest::addRow("%s, %s", kind.name, fallback ? "fallback" : "beside")
                    << kind.edits << QString(kind.said) << fallback;
    }

    // The whole file, byte for byte, is kept once before the first save;
    // the run names the cut with its count and where the whole is kept.
    void wholeFileKeptBeforeTheFirstSave()
    {
        QFETCH(QByteArray, edits);
        QFETCH(QString, said);
        QFETCH(bool, fallback);
        const QString root = dir_.filePath(QString::number(qHash(QTest::currentDataTag())));
        QVERIFY(QDir().mkpath(root + "/pictures"));
        const QString picture = root + "/pictures/lg.dng";
        QVERIFY(QFile::copy(sample_, picture));
        const QByteArray key = QCryptographicHash::hash(picture.toUtf8(), QCryptographicHash::Sha1).toHex();
        const QString file =
            fallback ? root + "/data/Halvex/Sidecars/" + key + ".halvex" : picture + ".halvex";
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(edits) == edits.size());
        out.close();

        programrun::Options options;
        options.timeoutMs = 120'000;
        const Finished f = programrun::run(root,
                                           {"--white-balance", "Tungsten", "--export", root + "/out.jpg",
                                            "--export-options", "long=160", picture},
                                           options);
        QVERIFY2(f.code == 0, qPrintable(f.err));
        QVERIFY(QFile::exists(root + "/out.jpg"));
        QVERIFY2(
            f.err.contains(file + (said.startsWith("its ") ? ": " : " holds more than the editor makes (")),
            qPrintable(f.err));
        QVERIFY2(f.err.contains(said), qPrintable(f.err));
        const QString kept = file + " (uncut).bak";
        QVERIFY2(f.err.contains("before a save over it the whole file is kept as " + kept),
                 qPrintable(f.err));
        QCOMPARE(bytesOf(kept), edits);
        QVERIFY(!QFile::exists(file + " (uncut 2).bak"));

        // The saved file holds the new Look, and nothing more for the reader
        // to cut: the next save keeps no second copy.
        const QString saved = QFile::exists(picture + ".halvex") ? picture + ".halvex" : file;
        const QJsonObject now = QJsonDocument::fromJson(bytesOf(saved)).object();
        QCOMPARE(now.value("whiteBalance").toString(), QString("Tungsten"));
        QVERIFY(!now.contains("marker"));
        QVERIFY(uncut::cutsOf(now).empty());
    }

    // A save killed after its copy was made and before its new file was
    // renamed into place left the copy and a complete temporary file: the
    // next run removes the temporary file and keeps no second copy. The
    // user's own copies of the edits file stay, whatever their names.
    void killedSaveIsCleanedUp()
    {
        const QString root = dir_.filePath("killed");
        QVERIFY(QDir().mkpath(root + "/pictures"));
        const QString picture = root + "/pictures/lg.dng";
        QVERIFY(QFile::copy(sample_, picture));
        const QJsonObject speck{{"x", 0.5}, {"y", 0.5}, {"radius", 0.001}};
        const QByteArray whole = editsFile({{"spots", repeated(speck, 10'002)}}, {});
        const QByteArray left = editsFile({}, {{"app", "Halvex"}, {"picture", "lg.dng"}});
        for (const auto &[name, bytes] : {std::pair{QString(".halvex"), whole},
                                          {".halvex (uncut).bak", whole},
                                          {".halvex.saving-k3Xq9Z", left},
                                          {".halvex.backup", left},
                                          {".halvex.before", left},
                                          {".halvex.orig01", left},
                                          {".halvex.v2edit", left}}) {
            QFile out(picture + name);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        }
        programrun::Options options;
        options.timeoutMs = 120'000;
        const Finished f = programrun::run(root,
                                           {"--white-balance", "Tungsten", "--export", root + "/out.jpg",
                                            "--export-options", "long=160", picture},
                                           options);
        QVERIFY2(f.code == 0, qPrintable(f.err));
        QVERIFY2(f.err.contains(", and its whole is kept as " + picture + ".halvex (uncut).bak\n"),
                 qPrintable(f.err));
        QCOMPARE(QDir(root + "/pictures").entryList(QDir::Files),
                 (QStringList{"lg.dng", "lg.dng.halvex", "lg.dng.halvex (uncut).bak", "lg.dng.halvex.backup",
                              "lg.dng.halvex.before", "lg.dng.halvex.orig01", "lg.dng.halvex.v2edit"}));
        QCOMPARE(bytesOf(picture + ".halvex.backup"), left);
        QCOMPARE(bytesOf(picture + ".halvex (uncut).bak"), whole);
    }

    void movedAndFailedSavesSayWhy_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said"); // with PICTURES, FALLBACK and DATA for the folders
        QTest::addColumn<QByteArray>("edits"); // the file beside the picture in a read-only folder
        const QJsonObject gradient{{"points", QJsonArray{QJsonArray{0.5, 0.1}, QJsonArray{0.5, 0.9}}}};
        const QByteArray cut = editsFile({{"exposureGradients", repeated(gradient, 70)}}, {});
        const QJsonObject cloudy{{"recipe", QJsonObject{{"exposureEV", 0.25}}}, {"whiteBalance", "Cloudy"}};
        const QJsonObject step{{"name", "Step"}, {"changed", QJsonObject{}}};
        const QByteArray elsewhere = editsFile(
            {}, {{"history", QJsonObject{{"base", cloudy}, {"steps", repeated(step, 3)}, {"position", 3}}}});
        QTest::newRow("read-only folder") << "readonly" << 0
                                          << "PICTURES/lg.dng.halvex holds more than the editor makes (6 of "
                                             "70 exposure gradients (more than "
                                             "64)): the rest is left out, and it stays as it is, since the "
                                             "folder PICTURES cannot be written: "
                                             "the edits are saved in the fallback folder\n"
                                             "The edits of lg.dng could not be saved beside it (the folder "
                                             "PICTURES cannot be written): they "
                                             "are saved in FALLBACK\n"
                                          << cut;
        // Nothing beside the picture is written over, so nothing needs a copy.
        QTest::newRow("read-only folder, history elsewhere")
            << "readonly" << 0
            << "PICTURES/lg.dng.halvex: its 3 saved history steps do not end at its look and are left out, "
               "and it stays as it is, since the folder PICTURES cannot be written: the edits are saved in "
               "the fallback folder\n"
               "The edits of lg.dng could not be saved beside it (the folder PICTURES cannot be written): "
               "they "
               "are saved in FALLBACK\n"
            << elsewhere;
        QTest::newRow("full folder")
            << "fullbeside" << 0
            << "The edits of lg.dng could not be saved beside it (the disk is full): they "
               "are saved in FALLBACK\n"
            << cut;
        QTest::newRow("read-only folder and home")
            << "readonlyhome" << 1
            << "error: Could not save the edits of lg.dng: the folder PICTURES cannot be written; in the "
               "fallback "
               "folder, the folder DATA/Halvex/Sidecars cannot be made\n"
            << cut;
        QTest::newRow("both full") << "full" << 1
                                   << "error: Could not save the edits of lg.dng: the disk is full\n"
                                   << cut;
    }

    // A save that cannot go beside the picture says where it went and why,
    // and the reader's line says what becomes of the file; one that can go
    // nowhere names the causes, not the save file's own "Unknown error" or
    // "No such file or directory". The folders are small or read-only file
    // systems of a mount namespace of the run's own.
    void movedAndFailedSavesSayWhy()
    {
        QFETCH(QString, mode);
        QFETCH(int, code);
        QFETCH(QString, said);
        QFETCH(QByteArray, edits);
        const QString root = dir_.filePath(QString::number(qHash(QTest::currentDataTag())));
        const QString pictures = root + "/pictures";
        QVERIFY(QDir().mkpath(pictures));
        const QString picture = pictures + "/lg.dng";
        const QString data = root + "/data";
        const QByteArray key = QCryptographicHash::hash(picture.toUtf8(), QCryptographicHash::Sha1).toHex();
        const QString fallback = data + "/Halvex/Sidecars/" + key + ".halvex";
        const QString besideEdits = root + "/beside.halvex";
        QFile beside(besideEdits);
        QVERIFY(beside.open(QIODevice::WriteOnly) && beside.write(edits) == edits.size());
        beside.close();

        const QString script = R"(
mode=$1 pictures=$2 data=$3 sample=$4 edits=$5
shift 5
mount -t tmpfs -o size=16m tmpfs "$pictures" || exit 77
cp "$sample" "$pictures/lg.dng"
fill() { dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null; true; }
case $mode in
readonly) cp "$edits" "$pictures/lg.dng.halvex"; mount -o remount,ro "$pictures" ;;
readonlyhome) mount -o remount,ro "$pictures"; mount -t tmpfs -o ro tmpfs "$data" ;;
fullbeside) fill "$pictures" ;;
full) fill "$pictures"; mount -t tmpfs -o size=64k tmpfs "$data"; fill "$data" ;;
esac
exec "$@"
)";
        programrun::Options options;
        options.timeoutMs = 120'000;
        options.program = "unshare";
        const Finished f = programrun::run(root,
                                           {"-m", "sh", "-c", script, "sh", mode, pictures, data, sample_,
                                            besideEdits, QCoreApplication::applicationDirPath() + "/halvex",
                                            "--white-balance", "Tungsten", "--export", root + "/out.jpg",
                                            "--export-options", "long=160", picture},
                                           options);
        if (f.code == 77)
            QSKIP("this machine lets no test mount a file system of its own");
        QVERIFY2(f.code == code, qPrintable(f.err));
        said.replace("PICTURES", pictures).replace("FALLBACK", fallback).replace("DATA", data);
        QVERIFY2(f.err.contains(said), qPrintable(f.err));
        QVERIFY2(!f.err.contains("Unknown error") && !f.err.contains("No such file"), qPrintable(f.err));
        // Said once, though the run saves twice.
        if (code == 0)
            QCOMPARE(f.err.count(said.section('\n', -2, -2)), 1);
        QCOMPARE(QFile::exists(fallback), code == 0);
        // The edits went to the fallback file, where the next run reads them.
        if (code == 0) {
            const QJsonObject saved = QJsonDocument::fromJson(bytesOf(fallback)).object();
            QCOMPARE(saved.value("whiteBalance").toString(), QString("Tungsten"));
        }
    }
};

QTEST_GUILESS_MAIN(TestEditsCuts)
#include "tst_editscuts.moc"
