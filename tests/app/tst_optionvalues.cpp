// Values the command line cannot take, given to the program itself: each is
// named with what its option takes, the exit code is not 0, nothing is
// written and the picture's edits file stays as it was; the missing-model
// line of an AI job says where the file goes.
#include "ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <memory>

using programrun::Finished;

namespace {

// The runs are held to these exact bytes, so even a rewrite with the same settings in another
// layout or key order would fail the comparison.
const QByteArray kOwnEdits = R"({"recipe":{"exposureEV":1.25},"whiteBalance":"As shot"})";

// A value as the program's refusals show it: control characters escaped,
// at most 200 characters and then the count.
QString shownValue(const QString &value)
{
    // The cut comes before the escaping, so a line break counts as one of the 200 characters
    // although it is shown as two.
    QString out = value.left(200);
    // Only the line break is handled, because it is the one control character among the values
    // tried here: "1\n2", three characters long, becomes four with a visible backslash and n.
    out.replace('\n', "\\n");
    // The count is of the value as given, not of the shortened or escaped text. 5000 sevens become
    // 200 sevens followed by "… (5000 characters)", while a value of exactly 200 characters is
    // shown whole and without a count.
    if (value.size() > 200)
        out += QString("… (%1 characters)").arg(value.size());
    return out;
}

} // namespace

// All tests share one temporary folder, filled once by initTestCase. Qt Test calls the slots in
// the order they are declared, so a run that changed a file here would spoil the tests after it;
// that is why each refusal also checks what lies in the folder.
class TestOptionValues : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    QString path(const QString &name) const { return dir.filePath(name); }

    // Starts the program once and waits for its result. The data folder is set to a place inside
    // the temporary one, so these runs do not depend on the data folder of whoever runs the tests.
    Finished run(const QStringList &arguments)
    {
        programrun::Options options;
        options.env.insert("HALVEX_DATA_FOLDER", path("data"));
        return programrun::run(dir.path(), arguments, options);
    }

    // Every file of the folder with its bytes.
    QMap<QString, QByteArray> contents(const QString &folder) const
    {
        // Keyed by name, so two of these maps are equal only if no file was added, removed,
        // renamed or changed. Subfolders and hidden files are not looked at.
        QMap<QString, QByteArray> files;
        // QDir::System also lists links whose target is gone, which QDir::Files alone would leave
        // out.
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::System)) {
            QFile file(QDir(folder).filePath(name));
            // Opening follows links, so a link shows its target's bytes. A file that cannot be
            // opened gets a marker instead of an empty entry, which keeps it apart from a file
            // that is really empty.
            files[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
        }
        return files;
    }

    // Replaces what the file held. A failed QVERIFY returns from this helper only: the test is
    // marked as failed, but its caller runs on to its next line.
    static void write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Stand-ins: every run here ends before a picture is read.
        for (const char *name : {"a.dng", "b.dng", "c.mov", "own/x.dng", "own/y.nef", "own/clip.mov"}) {
            // mkpath also succeeds when the folder is already there, so the names under "own" can
            // each ask for it and the first one creates it.
            QVERIFY(QDir().mkpath(QFileInfo(path(name)).absolutePath()));
            // The length is given because the last byte is a zero: taken as a plain C string, the
            // text would end before it and the file would have three bytes instead of four.
            write(path(name), QByteArray("II*\0", 4));
        }
        // Read back after each refusal in refused() and once at the end of
        // everyOptionsStrangeValues().
        write(path("a.dng.halvex"), kOwnEdits);
        write(path("own/x.dng.halvex"), kOwnEdits);
        write(path("own/x.xmp"), "<x:xmpmeta/>");
        // A relative link target is resolved from the folder the link lies in, so this one leads
        // to own/x.dng although the text says only "x.dng".
        QVERIFY(QFile::link("x.dng", path("own/link.dng")));
        // The suffix is that of an ordinary export, so a check that goes by the name alone would
        // let this one through to the edits file.
        QVERIFY(QFile::link("x.dng.halvex", path("own/edits-link.jpg")));
        // A link to the whole folder: linked/x.dng and own/x.dng are one file under two paths that
        // share no folder name.
        QVERIFY(QFile::link("own", path("linked")));
    }

    // An output of a scripted run onto one of the picture's own files, however
    // its path is spelt, is refused before anything is read or written.
    void ownFilesRefused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        // The words by which a refusal says which of the picture's files was hit; the rows below
        // combine them with the different spellings of the path.
        const QString itself = "x.dng itself", edits = "the edits file of x.dng",
                      sidecar = "the XMP sidecar of x.dng";
        const QString x = "own/x.dng";
        // Each row holds its name, the option, the output path and the file it would hit. The
        // second one runs "--export ./own/x.dng own/x.dng" and expects "./own/x.dng" in the
        // answer: the path is quoted as typed, not as resolved.
        const QList<std::tuple<const char *, QString, QString, QString>> rows{
            {"the picture", "--export", x, itself},
            {"the picture with ./", "--export", "./" + x, itself},
            {"the picture by its absolute path", "--export", path(x), itself},
            {"the picture through ..", "--export", "own/../own/x.dng", itself},
            {"the picture through a linked folder", "--export", "linked/x.dng", itself},
            {"the picture through a link", "--export", "own/link.dng", itself},
            {"the edits file", "--export", x + ".halvex", edits},
            {"the edits file through a linked folder", "--export", "linked/x.dng.halvex", edits},
            {"the edits file through a link named as an export", "--export", "own/edits-link.jpg", edits},
            {"the sidecar", "--export", "own/x.xmp", sidecar},
            {"a sidecar not there yet", "--export", "./own/x.dng.XMP", sidecar},
            {"the picture by a screenshot", "--screenshot", x, itself},
            {"the edits file by the preview", "--save-preview", "linked/x.dng.halvex", edits},
            {"the sidecar by the loupe", "--save-loupe", "own/x.dng.xmp", sidecar},
        };
        // The preview is written only by a run that writes something else too.
        for (const auto &[name, option, target, what] : rows)
            QTest::newRow(name) << QStringList{option, target} +
                                       (option == "--save-preview" ? QStringList{"--save-loupe", "l.png"}
                                                                   : QStringList{}) +
                                       QStringList{x}
                                << QString(R"(%1: "%2" would write over %3; it takes a path apart from the )"
                                           R"(picture's own files)")
                                       .arg(option, target, what);
        // The other way round: the link is the picture that is opened and the output is its
        // target. The answer names the picture as it was opened, link.dng.
        QTest::newRow("the picture given through a link")
            << QStringList{"--export", x, "own/link.dng"}
            << R"(--export: "own/x.dng" would write over link.dng itself)";
        // own/y.nef has no edits file, so there is nothing on the disk to compare with: the output
        // must be refused by the name that file would get.
        QTest::newRow("an edits file not there yet")
            << QStringList{"--export", "own/y.nef.halvex", "own/y.nef"}
            << R"(--export: "own/y.nef.halvex" would write over the edits file of y.nef)";
        // The first picture is y.nef and the output belongs to x.dng, which --then opens later, so
        // the files of both pictures have to be compared with the output.
        QTest::newRow("the picture opened after")
            << QStringList{"--then", "linked/x.dng", "--export", x + ".halvex", "own/y.nef"}
            << R"(--export: "own/x.dng.halvex" would write over the edits file of x.dng)";
        QTest::newRow("a clip") << QStringList{"--export", "./own/clip.mov", "own/clip.mov"}
                                << R"(--export: "./own/clip.mov" would write over clip.mov itself)";
        // The path does not end in .cube either, yet the expected answer is the one about the
        // clip's own file, not the one about the suffix.
        QTest::newRow("a clip's table") << QStringList{"--export-lut", "own/clip.mov", "own/clip.mov"}
                                        << R"(--export-lut: "own/clip.mov" would write over clip.mov itself)";
    }

    // Takes the folder's contents before and after the run. The comparison covers the outputs that
    // did not exist as well: a newly made y.nef.halvex would be an extra entry in the second map.
    void ownFilesRefused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const QMap<QString, QByteArray> before = contents(path("own"));
        const Finished f = run(arguments);
        QCOMPARE(f.code, 2);
        QVERIFY2(f.err.contains(said), qPrintable(f.err));
        QCOMPARE(contents(path("own")), before);
    }

    // Each row gives the arguments, the exit code and the pieces of text that must be found in the
    // error output.
    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("said"); // each must be in the error lines

        const QString options = "--export-options";
        // Eight faulty entries in one value, each with its own expected text: the run must report
        // them all and not stop at the first. "bar" has no equals sign and is reported as an
        // unknown key. The space is given twice, and both spellings must be named.
        QTest::newRow("export options")
            << QStringList{options,
                           "space=Adobe RGB,quality=-5,long=abc,long=0,foo=1,bar,camera=false,space=adobergb",
                           "--export", "out.jpg", "a.dng"}
            << 2
            << QStringList{
                   R"(--export-options: space "Adobe RGB" is not an output space; it takes one of )"
                   R"("sRGB", "Display P3", "ProPhoto RGB", "ITU-R BT.2020")",
                   R"(space "adobergb" is not an output space)",
                   R"(--export-options: quality "-5" is not accepted; it takes a whole number from 1 to 100)",
                   R"(long "abc" is not accepted; it takes a long edge in pixels)",
                   R"(long "0" is not accepted)",
                   R"(--export-options: "foo" is not a key it knows; it takes key=value pairs with the )"
                   R"(keys border, camera, gps, long, ppi, quality, sharpen, space)",
                   R"("bar" is not a key it knows)",
                   R"(camera "false" is not accepted; it takes 0 (off) or 1 (on))"};
        // The upper side of the range from 1 to 100; the -5 in the row above is the lower side.
        QTest::newRow("quality too high")
            << QStringList{options, "quality=500", "--export", "out.jpg", "a.dng"} << 2
            << QStringList{R"(quality "500" is not accepted)"};
        // 1 is a method the option takes, so the absent files are all that is wrong here.
        QTest::newRow("merge without files")
            << QStringList{"--hdr-merge", "1"} << 2
            << QStringList{"--hdr-merge needs the pictures of the bracket as files after the options"};
        // 3 is the first number past the last method and -1 the first below 0. Two different
        // pictures are given, so the method alone causes the refusal.
        for (const char *method : {"3", "abc", "-1"})
            QTest::addRow("merge method %s", method)
                << QStringList{"--hdr-merge", method, "a.dng", "b.dng"} << 2
                << QStringList{QString(R"(--hdr-merge: "%1" is not accepted; it takes a method: 0 (DNG), 1 )"
                                       R"((natural) or 2 (dramatic))")
                                   .arg(method)};
        QTest::newRow("merge of one picture")
            << QStringList{"--hdr-merge", "1", "a.dng"} << 2
            << QStringList{"--hdr-merge needs at least two different pictures of one bracket; one given"};
        // "a.dng" and "./a.dng" differ as text but are one file, so two arguments still make only
        // one picture.
        QTest::newRow("merge of one file twice")
            << QStringList{"--hdr-merge", "1", "a.dng", "./a.dng"} << 2
            << QStringList{
                   "--hdr-merge needs at least two different pictures of one bracket; the same file 2 "
                   "times given"};
        // Values with a prefix get the same answer as a plain number out of range. In "s:101" and
        // "e:50,200" one number is above 100; in the last value every number lies within 0 to 100
        // and it is refused all the same.
        for (const char *amount : {"150", "abc", "s:101", "e:50,200", "e:1,2,3,4,5,6,2"})
            QTest::addRow("denoise %s", amount)
                << QStringList{"--denoise-dng", amount, "a.dng"} << 2
                << QStringList{
                       QString(R"(--denoise-dng: "%1" is not accepted; it takes an amount from 0 to 100)")
                           .arg(amount)};
        // 50 is a valid amount, so the run gets past the value and stops at the missing picture.
        QTest::newRow("denoise without a file") << QStringList{"--denoise-dng", "50"} << 2
                                                << QStringList{"--denoise-dng needs the picture as a file"};
        QTest::newRow("another super scale")
            << QStringList{"--superscale-dng", "3", "a.dng"} << 2
            << QStringList{R"(--superscale-dng: "3" is not accepted; it takes 1 )"
                           R"((faithful) or 2 (cleaned up))"};
        // Scripts read the first line, as the download's own answer; the
        // second says what the option takes.
        QTest::newRow("model not in the catalog")
            << QStringList{"--fetch-model", "nosuchmodel"} << 1
            << QStringList{
                   "nosuchmodel: not fetched\n"
                   R"(--fetch-model: "nosuchmodel" is not a model Halvex knows; it takes one of sky, )"
                   R"(people, subject, object, remove, denoise, upscale, upscale-clean)"};

        // The scripted run's values, refused before the window opens with
        // what each takes.
        const QStringList still{"--export", "out.jpg", "a.dng"}, clip{"--export", "out.mov", "c.mov"};
        // Most rows put one bad value in front of an otherwise complete export, so that value is
        // the only reason to stop, and a run that took it would leave an out file for refused() to
        // find. Some expected texts break off early, since they only need to occur somewhere in
        // the error output.
        const QList<std::tuple<const char *, QStringList, QString>> script{
            {"a white balance misspelt", QStringList{"--white-balance", "Tungstn"} + still,
             "--white-balance: \"Tungstn\" is not accepted; it takes a white balance: one of \"Film "
             "reference\", \"As shot\", \"Daylight D55\", \"Daylight\", \"Daylight D65\", \"Tungsten 3200 "
             "K\", "},
            {"randomize misspelt", QStringList{"--randomize", "fillm"} + still,
             "--randomize: \"fillm\" is not accepted; it takes \"film\", \"paper\" or \"everything\""},
            {"a white pick without its y", QStringList{"--pick-white", "auto;0.5,x"} + still,
             "--pick-white: \"auto;0.5,x\" is not accepted; it takes one or more points x,y "
             "(fractions of the picture from 0 to 1) or \"auto\", joined by \";\""},
            {"a print pick of a word", QStringList{"--pick-print", "abc"} + still,
             "--pick-print: \"abc\" is not accepted; it takes one point x,y, fractions of the picture"},
            {"a print pick outside the picture", QStringList{"--pick-print", "0.5,1.5"} + still,
             "--pick-print: \"0.5,1.5\" is not accepted"},
            {"a huge dust sensitivity", QStringList{"--find-dust", "99999999999999999999"} + still,
             "--find-dust: \"99999999999999999999\" is not accepted; it takes a sensitivity from 0 to 100"},
            {"a spot of an unknown kind", QStringList{"--brush-spot", "smudge:0.02:0.5,0.5"} + still,
             "--brush-spot: \"smudge:0.02:0.5,0.5\" is not accepted; it takes MODE:RADIUS:x,y;x,y;..."},
            {"a time of a word", QStringList{"--at", "abc"} + clip,
             "--at: \"abc\" is not accepted; it takes a time in the clip in seconds, from 0 to 86400"},
            {"play for a word", QStringList{"--play", "abc"} + clip,
             "--play: \"abc\" is not accepted; it takes how long to play, in seconds from 0 to 1200"},
            {"a size with a capital X", QStringList{"--size", "1600X1000"} + still,
             "--size: \"1600X1000\" is not accepted; it takes WxH: a width and a height in pixels"},
            {"a size without its height", QStringList{"--size", "1600x"} + still, "--size: \"1600x\" is not"},
            {"a negative preview", QStringList{"--preview", "-1"} + still,
             "--preview: \"-1\" is not accepted; it takes 0 (the default size) or the preview's long side"},
            {"a zoom below fitted", QStringList{"--zoom", "0.5"} + still,
             "--zoom: \"0.5\" is not accepted; it takes a zoom factor from 1 (the picture fitted) to 100"},
            {"mode switches of a word", QStringList{"--switch-mode", "twice"} + still,
             "--switch-mode: \"twice\" is not accepted; it takes a number of switches from 0 to 100"},
            {"bench of a word", QStringList{"--bench", "ten"} + still,
             "--bench: \"ten\" is not accepted; it takes a number of renders from 1 to 1000"},
            {"an empty selection", QStringList{"--select", ""} + still,
             "--select: \"\" is not accepted; it takes the id of one of the picture's masks or gradients"},
            {"a codec for a still", QStringList{"--codec", "hevc"} + still,
             "--codec is for video clips; a.dng is a still picture"},
            {"a codec of a word", QStringList{"--codec", "foo"} + clip,
             "--codec: \"foo\" is not accepted; it takes \"prores\" (ProRes 422 HQ) or \"hevc\" (HEVC "
             "10-bit)"},
            {"a loupe of one part", QStringList{"--loupe", "X"} + still,
             "--loupe: \"X\" is not accepted; it takes x,y,w,h: the loupe's centre as fractions"},
            {"a preset that is not there", QStringList{"--apply-preset", "presets/none.json"} + still,
             "--apply-preset: \"presets/none.json\" is not accepted; it takes the path of a preset file"},
            {"a preset of an unknown part", QStringList{"--save-preset", "Warm|exposure,colour|Mine"} + still,
             "--save-preset: \"Warm|exposure,colour|Mine\" is not accepted; it takes NAME|part,part|GROUP"},
            {"another picture that is not there", QStringList{"--then", "none.dng"} + still,
             "--then: \"none.dng\" is not accepted; it takes the path of another picture to open"},
            {"settings without .png", QStringList{"--save-settings", "settings"},
             "--save-settings: \"settings\" is not accepted (it has no suffix to choose the image format "
             "by); it takes the path of a PNG file (.png)"},
            {"settings as a JPEG", QStringList{"--save-settings", "settings.jpg"},
             "--save-settings: \"settings.jpg\" is not accepted (it does not end in .png)"},
            {"settings into a missing folder", QStringList{"--save-settings", "missing/settings.png"},
             QString("--save-settings: \"missing/settings.png\" is not accepted (its folder %1 does not "
                     "exist)")
                 .arg(path("missing"))},
            {"a screenshot into a missing folder", QStringList{"--screenshot", "missing/s.png", "a.dng"},
             "--screenshot: \"missing/s.png\" is not accepted (its folder "},
            {"a screenshot no writer knows", QStringList{"--screenshot", "shot.xyz", "a.dng"},
             "--screenshot: \"shot.xyz\" is not accepted (no image writer knows the suffix \"xyz\")"},
            {"an export into a missing folder", QStringList{"--export", "missing/out.jpg", "a.dng"},
             "--export: \"missing/out.jpg\" is not accepted (its folder "},
            {"an export onto a folder", QStringList{"--export", "own", "a.dng"},
             "--export: \"own\" is not accepted (it is a folder)"},
            {"a table not named .cube", QStringList{"--export-lut", "look.txt", "c.mov"},
             "--export-lut: \"look.txt\" is not accepted (it does not end in .cube)"},
            {"a batch folder that is a file", QStringList{"--export-batch", "a.dng", "b.dng"},
             "--export-batch: \"a.dng\" is not accepted (it is a file, not a folder)"},
        };
        // The rows of this list all end with exit code 2 and have one expected text each.
        for (const auto &[name, arguments, said] : script)
            QTest::newRow(name) << arguments << 2 << QStringList{said};
    }

    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QStringList, said);
        const Finished f = run(arguments);
        QCOMPARE(f.code, code);
        // Each text may stand anywhere in the error output; their order is not checked.
        for (const QString &line : said)
            QVERIFY2(f.err.contains(line), qPrintable(f.err));
        // Refusals belong to the error output alone, so a script reading the standard output gets
        // nothing. On failure both outputs are shown.
        QVERIFY2(f.out.isEmpty(), qPrintable(f.out + f.err));
        // Patterns for the files the rows' outputs and jobs would leave. None of them matches the
        // files made by initTestCase, so the list is empty unless a run wrote something. Only the
        // top folder is searched.
        const QStringList written =
            QDir(dir.path())
                .entryList({"out.*", "*-HDR*", "*-NR*", "*-2x*", "settings*", "shot*", "look*"}, QDir::Files);
        QVERIFY2(written.isEmpty(), qPrintable(written.join(' ')));
        QFile edits(path("a.dng.halvex"));
        QVERIFY(edits.open(QIODevice::ReadOnly));
        // Checked after every row, so a changed edits file is reported at the row that changed it.
        QCOMPARE(edits.readAll(), kOwnEdits);
    }

    // Every option of --help that takes a value, given an empty, a negative,
    // a huge, a non-numeric, a very long and a multi-line value: refused
    // before any work (exit 2; the model download's own "not fetched" and
    // exit 1, the drawing modes' exit 1), naming the option and the value,
    // nothing written and the
    // picture's edits file as it was. A few options take some of these as
    // ordinary values (a file or a preset named "-5"); those are left out.
    // The runs go four at a time: each ends within a fraction of a second.
    void everyOptionsStrangeValues()
    {
        // The options the help lists with a value, from the program itself:
        // an option added later without a row here fails the test.
        const Finished help = run({"--help"});
        QCOMPARE(help.code, 0);
        QStringList options;
        // Matches a line that begins with two spaces, the option and an opening angle bracket: "
        // --zoom <" gives "zoom". Options without a value do not match. MultilineOption lets ^
        // match at the start of every line; without it only the very start of the text would
        // count.
        const QRegularExpression listed(QStringLiteral("^  --([\\w-]+) <"),
                                        QRegularExpression::MultilineOption);
        for (auto it = listed.globalMatch(help.out); it.hasNext();)
            options << it.next().captured(1);
        // Guards the test against passing on nothing: if the help's layout changed and the pattern
        // no longer matched, the loops below would have no options to try.
        QVERIFY(options.size() > 30);

        const QStringList stillExport{"--export", "out.jpg", "a.dng"};
        const QStringList clipExport{"--export", "out.mov", "c.mov"};
        // How one option is tried: what has to stand around it so that its value is the only
        // fault, and which kinds of value to leave out.
        struct Context {
            QStringList around; // the other arguments of the run
            // Names from the list of values below, separated by spaces, so a kind's name must not
            // contain a space. Left empty, it matches no kind and all six values are tried.
            QString accepted;   // the kinds taken as ordinary values
        };
        // Keyed by the option without its dashes, as the pattern above captures it. The merge, for
        // example, gets two pictures, so that too few files cannot be the reason for its refusal.
        const QMap<QString, Context> contexts{
            {"fetch-model", {{}, {}}},
            {"export-batch", {{"a.dng"}, "negative huge word"}},
            {"orvik-collections", {{}, {}}},
            {"denoise-dng", {{"a.dng"}, {}}},
            {"superscale-dng", {{"a.dng"}, {}}},
            {"hdr-merge", {{"a.dng", "b.dng"}, {}}},
            {"find-dust", {stillExport, {}}},
            {"brush-spot", {stillExport, {}}},
            {"apply-preset", {stillExport, {}}},
            {"pick-white", {stillExport, {}}},
            {"pick-print", {stillExport, {}}},
            {"save-preset", {stillExport, "negative huge word"}},
            {"save-settings", {{}, {}}},
            {"screenshot", {{"a.dng"}, {}}},
            {"export", {{"a.dng"}, "negative huge word"}},
            {"size", {stillExport, {}}},
            {"recipe", {stillExport, {}}},
            {"preview", {stillExport, {}}},
            {"save-preview", {stillExport, {}}},
            {"bench", {stillExport, {}}},
            {"select", {stillExport, "negative huge word"}},
            {"white-balance", {stillExport, {}}},
            {"at", {clipExport, {}}},
            {"play", {clipExport, {}}},
            {"codec", {clipExport, {}}},
            {"export-lut", {{"c.mov"}, {}}},
            {"loupe", {stillExport, {}}},
            {"save-loupe", {{"a.dng"}, {}}},
            {"switch-mode", {stillExport, {}}},
            {"zoom", {stillExport, {}}},
            {"randomize", {stillExport, {}}},
            {"then", {stillExport, {}}},
            {"save-splash", {{}, {}}},
            {"save-export-dialog", {{}, {}}},
            {"export-options", {stillExport, "empty"}},
        };
        // The huge number has 20 digits and is larger than an unsigned 64-bit integer can hold.
        // The long value passes the 200 characters a refusal shows. The multi-line one begins with
        // a valid 1, so a reader that stops at the line break would take it.
        const QList<std::pair<QString, QString>> values{
            {"empty", ""},
            {"negative", "-5"},
            {"huge", "99999999999999999999"},
            {"word", "abc"},
            {"long", QString(5000, QLatin1Char('7'))},
            {"multi-line", "1\n2"},
        };

        // One run with its expected end. The unique_ptr makes a case movable but not copyable,
        // hence the std::move when it is added to the list.
        struct Case {
            QString name;
            QStringList arguments;
            int code = 2;
            QString said;
            // Empty until the case is started, and emptied again once its result has been checked.
            std::unique_ptr<QProcess> process;
        };
        std::deque<Case> cases;
        for (const QString &option : options) {
            // Without this check a missing row would go unnoticed: the lookup on the next line
            // gives an empty Context for an unknown key.
            QVERIFY2(contexts.contains(option), qPrintable("no row for --" + option));
            // On a const QMap operator[] returns a copy, and the const reference keeps that copy
            // alive to the end of the loop body.
            const Context &context = contexts[option];
            for (const auto &[kind, value] : values) {
                if (context.accepted.split(' ').contains(kind))
                    continue;
                Case c;
                c.name = "--" + option + " " + kind;
                c.arguments = QStringList{"--" + option, value} + context.around;
                if (option == "fetch-model") {
                    // The download repeats the value as it is, so it is expected here without
                    // shownValue(): all 5000 digits, and a real line break.
                    c.said = value + ": not fetched\n";
                    c.code = 1;
                } else if (option == "save-splash" || option == "save-export-dialog") {
                    // The expected text stays empty, and every output contains an empty text, so
                    // for these two options only the exit code is checked.
                    c.code = 1; // the drawing modes' own answer: exit 1, no word
                } else if (option == "recipe") {
                    c.said = "cannot read " + shownValue(value) + "\n";
                } else if (option == "export-options") {
                    // The whole value is read as one key, since none of the values tried has an
                    // equals sign.
                    c.said =
                        QString(R"(--export-options: "%1" is not a key it knows)").arg(shownValue(value));
                } else {
                    c.said = QString(R"(--%1: "%2" is not accepted)").arg(option, shownValue(value));
                }
                cases.push_back(std::move(c));
            }
        }
        // With exactly the 35 options above there are 35 × 6 = 210 combinations, less the 13 left
        // out as accepted: 197 cases. The limit leaves room for options to go, but not for a large
        // part of the list to be lost.
        QVERIFY(cases.size() > 150);

        // The same data folder as in run(), which is not used here because it returns only when
        // its program has ended, and these runs overlap.
        programrun::Options settings;
        settings.env.insert("HALVEX_DATA_FOLDER", path("data"));
        const QProcessEnvironment environment = programrun::environment(dir.path(), settings);
        const QString program = QCoreApplication::applicationDirPath() + "/halvex";
        // The first case not yet started. Everything from done up to next has been started and
        // still waits for its check.
        std::size_t next = 0;
        for (std::size_t done = 0; done < cases.size(); ++done) {
            // Keeps a window of four: at the start cases 0 to 3 are started, and once case 0 is
            // checked, case 4 follows. It also makes sure that case done has its process before it
            // is used below.
            while (next < cases.size() && next < done + 4) {
                Case &c = cases[next++];
                c.process = std::make_unique<QProcess>();
                c.process->setProcessEnvironment(environment);
                c.process->setWorkingDirectory(dir.path());
                // The arguments go to the program as a list without a shell, so empty values and
                // line breaks arrive as they are.
                c.process->start(program, c.arguments);
            }
            Case &c = cases[done];
            // waitForFinished() returns false for a process already known to have ended. Nothing
            // in this loop runs the event loop, so a run that ends early is noticed only here, at
            // its own turn. An event-processing wait such as QTest::qWait() in this loop would
            // break that.
            QVERIFY2(c.process->waitForFinished(60'000), qPrintable(c.name + " did not end"));
            const QString err = QString::fromLocal8Bit(c.process->readAllStandardError());
            // The exit code means something only after a normal exit, so the status is checked
            // with it: a crash must not pass as a refusal.
            QVERIFY2(
                c.process->exitStatus() == QProcess::NormalExit && c.process->exitCode() == c.code,
                qPrintable(
                    QString("%1: exit %2\n%3").arg(c.name).arg(c.process->exitCode()).arg(err.left(2000))));
            QVERIFY2(err.contains(c.said), qPrintable(c.name + ":\n" + err.left(2000)));
            // Releases the process and its pipes right away, so the list does not hold nearly 200
            // of them until the test ends.
            c.process.reset();
        }
        // Besides the usual outputs, these are the values themselves as names, in case one was
        // taken as a path: "-5", "abc", the huge number and the two-line value. AllEntries
        // includes folders, since a batch export could have made one.
        const QStringList written =
            QDir(dir.path()).entryList({"out.*", "*.png", "-5", "abc", "9*", "1*"}, QDir::AllEntries);
        QVERIFY2(written.isEmpty(), qPrintable(written.join(' ')));
        QFile edits(path("a.dng.halvex"));
        QVERIFY(edits.open(QIODevice::ReadOnly));
        // Checked once after all the runs, so a failure here does not tell which option changed
        // the file.
        QCOMPARE(edits.readAll(), kOwnEdits);
    }

    // The four names an export writes are taken as they are.
    void outputSpacesTaken()
    {
        for (const char *space : {"sRGB", "Display P3", "ProPhoto RGB", "ITU-R BT.2020"}) {
            const Finished f = run({"--export-options",
                                    QString("space=%1,quality=1,long=1,ppi=72,sharpen=3,"
                                            "border=0,camera=1,gps=0")
                                        .arg(space),
                                    "--hdr-merge", "7", "a.dng", "b.dng"});
            // Only the merge's method is refused.
            QCOMPARE(f.code, 2);
            // Refusals of this option begin with its name, so the name's absence from the error
            // output shows that the whole list was taken.
            QVERIFY2(!f.err.contains("--export-options"), qPrintable(f.err));
        }
    }
};

// The guiless form creates a QCoreApplication, which applicationDirPath() needs, and lets the test
// itself run without a display.
QTEST_GUILESS_MAIN(TestOptionValues)
#include "tst_optionvalues.moc"
