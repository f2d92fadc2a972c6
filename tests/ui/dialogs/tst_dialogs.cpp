// The export naming rules and dialog, the Merge to HDR dialog, the HDR panel
// and the Settings dialog with its storage rows, driven as a person uses them.

#include "DialogDriver.h"
#include "RealSamples.h"
#include "document/DocumentRig.h"
#include "document/IsolatedFolders.h"

#include "ai/ModelCatalog.h"
#include "engine/model/GpuEdits.h"
#include "io/CacheFiles.h"
#include "io/QuickPreviewLimit.h"
#include "platform/AppSettings.h"
#include "platform/Folders.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/dialogs/ExportDialog.h"
#include "ui/dialogs/HdrMergeDialog.h"
#include "ui/dialogs/HdrPanel.h"
#include "ui/dialogs/PathNote.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/SettingsStorage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <qpa/qwindowsysteminterface.h>

#include <chrono>
#include <future>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// No test creates this file. The export tests use the path as text and expect the default target
// beside it, in /home/user/Photos, so tests that need files on disk build their paths with path()
// instead.
const QString kNef = QStringLiteral("/home/user/Photos/DSC_0042.NEF");

// QVERIFY in a helper returns from the helper alone: the failure is recorded, but the calling test
// goes on to its next line.
void setFileTime(const QString &path, const QDateTime &time)
{
    // The time can be set on an open file only. ReadWrite opens it without emptying it, where
    // WriteOnly alone would cut it to nothing.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

// Makes the parent folders, empties any earlier file of that name and gives it the wanted length
// without writing a picture into it. The default three bytes are enough for tests that ask whether
// a file exists or need one that cannot be decoded; storageLimitsAndSizes passes real lengths,
// since it measures them.
void writeFile(const QString &path, qint64 size = 3)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.resize(size));
}

// The dialog takes its stored settings while it is constructed, so a test writes to appSettings()
// before it calls this. Format numbers as the tests see them: 0 gives .tif, 1 gives .jpg, 2 gives
// .png. There is no parent widget, so the returned pointer is the sole owner.
std::unique_ptr<ExportDialog> exportDialog(int format = 1, const QString &source = kNef)
{
    return std::make_unique<ExportDialog>(source, QStringLiteral("Kodak Portra 400"),
                                          std::vector<std::string>{"sRGB", "Display P3"}, "sRGB", format,
                                          nullptr);
}

// The keys these dialogs read, cleared before each test.
const QStringList &dialogKeys()
{
    // The list has two uses: init() removes these keys, and exportStoresOnlyWhenAccepted walks
    // them to prove that a cancelled dialog wrote nothing. A key that a dialog starts to store
    // belongs here too; otherwise its value leaks into the next test and the cancel check misses
    // it.
    static const QStringList keys{"export/where",
                                  "export/folder",
                                  "export/subfolder",
                                  "export/subfolderName",
                                  "export/naming",
                                  "export/text",
                                  "export/existing",
                                  "export/quality",
                                  "export/colorSpace",
                                  "export/resize",
                                  "export/longEdge",
                                  "export/ppi",
                                  "export/screenSharpen",
                                  "export/border",
                                  "export/camera",
                                  "export/location",
                                  "export/after",
                                  "exportFormat",
                                  "export/namingPresets",
                                  "exportFolder",
                                  "hdr/method",
                                  "hdr/strength",
                                  "hdr/deghost",
                                  "hdr/shadowNoise",
                                  "hdr/align",
                                  "hdr/edges",
                                  "hdr/darkBlend",
                                  "hdr/bake",
                                  "ratingsRefresh",
                                  "vocabulary",
                                  "filmstripOrder",
                                  "dataFolderPending",
                                  "dataFolderMove",
                                  "quickPreviewLimitMB",
                                  "thumbnailCacheLimitMB",
                                  "gpuEdits",
                                  "hideMaskLines"};
    return keys;
}

// The numbers differ from zero so that the suggested tone can be told from the light as merged.
// For example, exposure 1.2 appears as slider position 120 and text "1.20", while the merged light
// puts the same slider at 0. Contrast has no suggestion here and is expected to come out as 0.
hdr::HdrAutoSettings suggestion()
{
    hdr::HdrAutoSettings s;
    s.exposure = 1.2;
    s.highlights = -85;
    s.shadows = 20;
    s.whites = 15;
    s.blacks = -5;
    return s;
}

} // namespace

// Qt Test runs the private slots in the order declared: initTestCase once, then init before each
// test function and again before each of its data rows, and cleanupTestCase at the end. A slot
// ending in _data fills the table for the slot of the same name. The tests share one temporary
// folder, one document and the application settings, so whatever init does not reset has to be put
// back by the test that changed it.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void namingRules_data();
    void namingRules();
    void planOptionsFollowSwitches();
    void captureTimes();
    void rawCaptureTimeMatchesExiftool();

    void exportDialogReadsClampedSettings_data();
    void exportDialogReadsClampedSettings();
    void exportDialogEnablesByChoice();
    void singleExportTakesTheNextNumber();
    void namingPresets();
    void insertAndChooseFolder();
    void exportStoresOnlyWhenAccepted();
    void sampleDialogDrawnAtSizeHint();
    void exportDialogOnScreen();

    void hdrRefusals_data();
    void hdrRefusals();
    void hdrDialogReadsClampedSettings();
    void hdrDialogMergesAndStores();
    void hdrDoubts_data();
    void hdrDoubts();
    void hdrDoubtsOfRealFilesAreAsked();

    void hdrPanelShowsSuggestionWithoutWriting();
    void hdrPanelToneEdits();
    void hdrPanelMergeAgain();
    void hdrPanelPlacement_data();
    void hdrPanelPlacement();
    void hdrPanelFollowsCanvas();
    void hdrPanelClosesOnEscape();

    void settingsShowOwnersState();
    void settingsActAtOnce();
    void settingsWheelScrolls();
    void storageLimitsAndSizes();
    void cacheFolderJudgement_data();
    void cacheFolderJudgement();
    void cacheFolderChange();
    void settingsPictures();
    void folderButtonsSayWhenNothingOpens();

private:
    // Joins the names only; nothing is created. A test calls writeFile or mkpath before it relies
    // on the folder.
    QString path(const QString &relative) const { return root_.filePath(relative); }

    // Members are destroyed in reverse order, so with root_ declared first the document ends
    // before its folder is deleted.
    QTemporaryDir root_;
    std::unique_ptr<DocumentRig> rig_;
};

// If a check fails here, Qt Test runs none of the test functions, which is why the others use rig_
// and root_ without testing them. The cast to QApplication is dereferenced directly and holds
// because QTEST_MAIN builds a QApplication for a widgets test. The folders are isolated before the
// document is made.
void DialogsTest::initTestCase()
{
    QVERIFY(root_.isValid());
    theme::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    isolateFolders(root_.path());
    DocumentRig::Options options;
    options.pictures = path(QStringLiteral("pictures"));
    rig_ = std::make_unique<DocumentRig>(options);
}

// Since this also runs between the rows of a table, a value stored by one row cannot reach the
// next. The document object itself is kept and only its recipe returns to the default; other
// state, such as the preview size or white balance picking, is set back inside the tests that
// change it.
void DialogsTest::init()
{
    for (const QString &key : dialogKeys())
        appSettings()->remove(key);
    rig_->doc->setRecipe(Recipe{});
}

// Ends the document while the temporary folder is still there.
void DialogsTest::cleanupTestCase()
{
    rig_.reset();
}

// ---------------------------------------------------------------- naming

void DialogsTest::namingRules_data()
{
    // The naming column is the index in the dialog's list: 0 is name and film, 1 the name alone, 2
    // the name followed by the text, 3 a custom template, and 5 upwards are presets, with a
    // separator at 4. In the where column, 0 means the source's folder and 1 the one in the folder
    // column. The target is the full path expected, suffix included.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("film");
    QTest::addColumn<int>("naming");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<int>("where");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("subfolderName"); // null: no subfolder
    QTest::addColumn<QString>("target");

    const QString portra = QStringLiteral("Kodak Portra 400");
    const QString photos = QStringLiteral("/home/user/Photos/");
    QTest::newRow("name and film") << kNef << portra << 0 << QString() << 1 << 0 << QString() << QString()
                                   << photos + "DSC_0042_KodakPortra400.jpg";
    // The pack's display names say the stocks are modelled; file names do not.
    QTest::newRow("modelled film") << kNef << "Kodak Gold 200 (modelled)" << 0 << QString() << 1 << 0
                                   << QString() << QString() << photos + "DSC_0042_KodakGold200.jpg";
    // The whole bracket goes, not just the word: "Pan 400 (black and white, modelled)" becomes
    // "Pan 400", and then loses its blank to give "Pan400".
    QTest::newRow("modelled film in brackets")
        << kNef << "Pan 400 (black and white, modelled)" << 3 << "{name}-{film}" << 1 << 0 << QString()
        << QString() << photos + "DSC_0042-Pan400.jpg";
    QTest::newRow("RAW Edit") << kNef << "edit" << 0 << QString() << 1 << 0 << QString() << QString()
                              << photos + "DSC_0042_edit.jpg";
    // Only the last suffix is cut, so "a.b.NEF" keeps "a.b". The text "x" is there to show that
    // naming 1 ignores it.
    QTest::newRow("name only, last suffix")
        << "/p/a.b.NEF" << portra << 1 << "x" << 1 << 0 << QString() << QString() << "/p/a.b.jpg";
    QTest::newRow("name and text") << kNef << portra << 2 << "-halvex" << 1 << 0 << QString() << QString()
                                   << photos + "DSC_0042-halvex.jpg";
    // The number is padded to three digits, 7 giving 007, but a longer one is not cut: the next
    // row expects 1234 whole.
    QTest::newRow("seq 7") << kNef << portra << 3 << "Trip-{seq}" << 7 << 0 << QString() << QString()
                           << photos + "Trip-007.jpg";
    QTest::newRow("seq 1234") << kNef << portra << 3 << "Trip-{seq}" << 1234 << 0 << QString() << QString()
                              << photos + "Trip-1234.jpg";
    // An empty template would leave a file with no name, so the base name takes its place. The
    // next row holds a template of blanks to the same rule.
    QTest::newRow("empty custom") << kNef << portra << 3 << "" << 1 << 0 << QString() << QString()
                                  << photos + "DSC_0042.jpg";
    QTest::newRow("blank custom") << kNef << portra << 3 << "   " << 1 << 0 << QString() << QString()
                                  << photos + "DSC_0042.jpg";
    // Index 6 lies in the preset range, and the rules treat it just like a custom template: the
    // text column is expanded, not looked up in a stored preset.
    QTest::newRow("preset entry") << kNef << portra << 6 << "{film}-{name}" << 1 << 0 << QString()
                                  << QString() << photos + "KodakPortra400-DSC_0042.jpg";
    // Words outside the known set and braces without an end are copied as they stand, so a typing
    // mistake shows in the file name instead of vanishing.
    QTest::newRow("unknown word and open brace") << kNef << portra << 3 << "{camera}_x{name" << 1 << 0
                                                 << QString() << QString() << photos + "{camera}_x{name.jpg";
    QTest::newRow("case ignored") << kNef << "film" << 3 << "{NAME}-{Film}-{FOLDER}" << 1 << 0 << QString()
                                  << QString() << photos + "DSC_0042-film-Photos.jpg";
    // The words inside the base name are expanded as well: "{name}" first becomes "shot{seq}", and
    // the number then replaces "{seq}" to give shot001. The row after this one shows that a date
    // word arriving the same way yields nothing, so "shot{date}" ends as "shot".
    QTest::newRow("seq through the base name") << "/p/shot{seq}.NEF" << portra << 3 << "{name}" << 1 << 0
                                               << QString() << QString() << "/p/shot001.jpg";
    QTest::newRow("date through the base name is empty") << "/p/shot{date}.NEF" << portra << 3 << "{name}"
                                                         << 1 << 0 << QString() << QString() << "/p/shot.jpg";
    // With no source there is no base name to take, and "Halvex" stands in for it.
    QTest::newRow("no source") << "" << portra << 1 << "" << 1 << 1 << "/out" << QString()
                               << "/out/Halvex.jpg";
    // Separators and line feeds each become an underscore, after the words are expanded: "../"
    // gives ".._", the film "a/b" gives "a_b" and the line feed gives "_". Neither the template
    // nor a film name can therefore lead into another folder.
    QTest::newRow("slashes and line feeds stay in the name")
        << kNef << "a/b" << 3 << "../{film}\nx" << 1 << 0 << QString() << QString()
        << photos + ".._a_b_x.jpg";
    // A chosen folder of blanks counts as none, and the export falls back to the source's folder.
    QTest::newRow("chosen folder, empty")
        << kNef << portra << 1 << "" << 1 << 1 << "  " << QString() << photos + "DSC_0042.jpg";
    // Backslashes in the folder turn into forward slashes on this platform too, so the expected
    // target has one kind of separator throughout.
    QTest::newRow("chosen folder with subfolder") << kNef << portra << 1 << "" << 1 << 1 << "D:\\Out"
                                                  << "Halvex Exports"
                                                  << "D:/Out/Halvex Exports/DSC_0042.jpg";
    QTest::newRow("blank subfolder") << kNef << portra << 1 << "" << 1 << 1 << "/srv/out/"
                                     << "   "
                                     << "/srv/out/DSC_0042.jpg";
    // Characters that file systems may refuse are replaced one for one, two question marks giving
    // two underscores. The next row applies this to a slash: "../up" becomes the single folder
    // ".._up" below the photos, not a step up.
    QTest::newRow("subfolder ??") << kNef << portra << 1 << "" << 1 << 1 << "/srv/out"
                                  << "??"
                                  << "/srv/out/__/DSC_0042.jpg";
    QTest::newRow("subfolder never climbs") << kNef << portra << 1 << "" << 1 << 0 << ""
                                            << "../up" << photos + ".._up/DSC_0042.jpg";
    QTest::newRow("folder cleaned") << kNef << portra << 1 << "" << 1 << 1 << "/srv/./a/../b/" << QString()
                                    << "/srv/b/DSC_0042.jpg";
}

void DialogsTest::namingRules()
{
    QFETCH(QString, source);
    QFETCH(QString, film);
    QFETCH(int, naming);
    QFETCH(QString, text);
    QFETCH(int, sequence);
    QFETCH(int, where);
    QFETCH(QString, folder);
    QFETCH(QString, subfolderName);
    QFETCH(QString, target);
    exportrules::Choices c;
    c.naming = naming;
    c.text = text;
    c.where = where;
    c.folder = folder;
    // A null string switches the subfolder off, while an empty or blank one leaves the switch on
    // with an unusable name. The "blank subfolder" row depends on that difference.
    c.subfolder = !subfolderName.isNull();
    c.subfolderName = subfolderName;
    const ExportPlan plan = exportrules::planFor(c, source, film, sequence);
    QCOMPARE(plan.target, target);
    // The path is split as text, so the target need not exist. This ties the plan's two fields
    // together: the folder has to be the target's parent, subfolder included.
    QCOMPARE(plan.folder, QFileInfo(target).path());
}

// A switch that is off overrides the value behind it without erasing it. With resize off the plan
// has a long edge of 0 although 1200 is set, and with camera off it has no location although that
// is ticked. Turning both switches on, with nothing else changed, brings 1200 and the location
// back.
void DialogsTest::planOptionsFollowSwitches()
{
    exportrules::Choices c;
    c.format = 0;
    c.resize = false;
    c.longEdge = 1200;
    c.camera = false;
    c.location = true;
    c.after = 1;
    c.existing = 2;
    c.sharpen = 3;
    c.ppi = 240;
    c.colorSpace = "Display P3";
    ExportPlan plan = exportrules::planFor(c, kNef, QStringLiteral("edit"), 1);
    QVERIFY(plan.target.endsWith(QLatin1String(".tif")));
    QCOMPARE(plan.options.longEdge, 0);
    QVERIFY(!plan.options.location);
    QVERIFY(plan.reveal);
    QCOMPARE(plan.existing, 2);
    QCOMPARE(plan.options.sharpen, 3);
    QCOMPARE(plan.options.ppi, 240);
    QCOMPARE(plan.options.colorSpace, std::string("Display P3"));
    c.resize = true;
    c.camera = true;
    plan = exportrules::planFor(c, kNef, QStringLiteral("edit"), 1);
    QCOMPARE(plan.options.longEdge, 1200);
    QVERIFY(plan.options.location);

    // A plan made before the dialog filled it carries its own defaults.
    const ExportPlan fresh;
    // A resolution of 0 lies outside the dialog's range, which starts at 1, so it can only come
    // from a plan that has not been filled.
    QCOMPARE(fresh.options.format, 0);
    QCOMPARE(fresh.options.ppi, 0);
    QVERIFY(fresh.options.border);
    QCOMPARE(fresh.existing, 0);
    QVERIFY(!fresh.reveal);
}

void DialogsTest::captureTimes()
{
    // A JPEG gives its last modification, and keeps the first time found.
    const QString jpeg = path(QStringLiteral("times/holiday.JPG"));
    writeFile(jpeg);
    setFileTime(jpeg, QDateTime(QDate(2021, 6, 14), QTime(17, 45, 2)));
    // Each date word is asked for once, and "{Date}" at the end shows that case does not matter
    // here either. The day and month have two digits, and the time is written without colons, as
    // 174502, because it goes into a file name.
    const QString text = QStringLiteral("{date}|{yyyymmdd}|{yyyy}|{yy}|{mm}|{dd}|{time}|{Date}");
    QCOMPARE(expandExportName(text, jpeg, QStringLiteral("holiday"), QString(), 1),
             QStringLiteral("2021-06-14|20210614|2021|21|06|14|174502|2021-06-14"));
    // The file now says 2023, but the first answer of 2021 is expected: the time is remembered for
    // this path within the process. A case that needs another time therefore needs another file
    // name, as the ones below have.
    setFileTime(jpeg, QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5)));
    QCOMPARE(expandExportName(QStringLiteral("{date}"), jpeg, QString(), QString(), 1),
             QStringLiteral("2021-06-14"));

    // A RAW LibRaw cannot read falls back to its modification time.
    const QString broken = path(QStringLiteral("times/broken.NEF"));
    writeFile(broken);
    setFileTime(broken, QDateTime(QDate(2019, 12, 31), QTime(23, 59, 58)));
    QCOMPARE(expandExportName(QStringLiteral("{date} {time}"), broken, QString(), QString(), 1),
             QStringLiteral("2019-12-31 235958"));
    // No file at all: today.
    QCOMPARE(expandExportName(QStringLiteral("{date}/{today}"), path(QStringLiteral("times/gone.NEF")),
                              QString(), QString(), 1),
             QDate::currentDate().toString(Qt::ISODate) + '/' + QDate::currentDate().toString(Qt::ISODate));

    // A pipe named like a RAW never reaches LibRaw, whose open would wait for
    // a writer for ever: its own modification time is used at once.
    const QString pipe = path(QStringLiteral("times/pipe.NEF"));
    // The mode lets this user open the pipe for reading and writing, so a reader that did open it
    // would block rather than be refused.
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // Asking for the file's facts does not open the pipe, so this line cannot block. It is read
    // before the call under test, to compare with the same time.
    const QString expected = QFileInfo(pipe).lastModified().toString(QStringLiteral("yyyy-MM-dd HHmmss"));
    // The call runs on a thread of its own so that a blocked open can be noticed after ten seconds
    // instead of hanging the whole run.
    auto named = std::async(std::launch::async, [&] {
        return expandExportName(QStringLiteral("{date} {time}"), pipe, QString(), QString(), 1);
    });
    const bool answered = named.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!answered) {
        // Let the blocked reader go, so that the test can end.
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    // The check stands after the release above on purpose. When it fails it returns, and the
    // destructor of a future from std::async waits for its thread, so a reader still blocked would
    // hang the test there.
    QVERIFY2(answered, "the export name waited on a pipe");
    QCOMPARE(named.get(), expected);
}

void DialogsTest::rawCaptureTimeMatchesExiftool()
{
    // When the variable is not set this becomes a path at the root of the disk, which is not
    // there, and the test is skipped.
    const QString sample =
        qEnvironmentVariable("HALVEX_SAMPLES") + QStringLiteral("/lg-h815-lossy-linear.dng");
    if (!QFileInfo::exists(sample))
        QSKIP("The camera samples are not here");
    QProcess exiftool;
    // exiftool acts as the independent judge. The option -s3 prints the bare value without a tag
    // name, and -d gives it the layout that "{date} {time}" produces. The arguments go in as a
    // list, so the percent signs and the blank need no quoting.
    exiftool.start(QStringLiteral("exiftool"),
                   {QStringLiteral("-s3"), QStringLiteral("-DateTimeOriginal"), QStringLiteral("-d"),
                    QStringLiteral("%Y-%m-%d %H%M%S"), sample});
    if (!exiftool.waitForFinished(20000) || exiftool.exitCode() != 0)
        QSKIP("exiftool does not run here");
    const QString expected = QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed();
    QVERIFY(!expected.isEmpty());
    QCOMPARE(expandExportName(QStringLiteral("{date} {time}"), sample, QString(), QString(), 1), expected);
}

// ---------------------------------------------------------------- export dialog

void DialogsTest::exportDialogReadsClampedSettings_data()
{
    // Each row stores one number outside a control's range and names the number that the control
    // should then show, which is the nearest end of its range. The presets column says how many
    // naming presets are stored beside it, since they move the upper end of the naming list.
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("presets");
    QTest::addColumn<int>("shown");

    QTest::newRow("quality 0") << "export/quality" << 0 << 0 << 1;
    QTest::newRow("quality 150") << "export/quality" << 150 << 0 << 100;
    QTest::newRow("ppi 0") << "export/ppi" << 0 << 0 << 1;
    QTest::newRow("ppi 5000") << "export/ppi" << 5000 << 0 << 2400;
    QTest::newRow("where 5") << "export/where" << 5 << 0 << 1;
    QTest::newRow("where -1") << "export/where" << -1 << 0 << 0;
    // Four fixed entries take 0 to 3 and the separator takes 4, so two presets are 5 and 6 and a
    // stored 7 falls to 6. Without presets the last entry is 3, as the next row expects.
    QTest::newRow("naming 7, two presets") << "export/naming" << 7 << 2 << 6;
    QTest::newRow("naming 7, no presets") << "export/naming" << 7 << 0 << 3;
    QTest::newRow("existing 9") << "export/existing" << 9 << 0 << 2;
    QTest::newRow("sharpen -3") << "export/screenSharpen" << -3 << 0 << 0;
    QTest::newRow("long edge 10") << "export/longEdge" << 10 << 0 << 64;
}

void DialogsTest::exportDialogReadsClampedSettings()
{
    QFETCH(QString, key);
    QFETCH(int, stored);
    QFETCH(int, presets);
    QFETCH(int, shown);
    appSettings()->setValue(key, stored);
    QStringList list;
    // An entry is the preset's name, a tab and its template. Both places marked %1 take the same
    // number, so the second entry is named P1 with the template "{name}-1".
    for (int i = 0; i < presets; ++i)
        list << QStringLiteral("P%1\t{name}-%1").arg(i);
    appSettings()->setValue(QStringLiteral("export/namingPresets"), list);
    const auto dialog = exportDialog();
    // All the controls are read and the row's key then picks one. A key missing from this table
    // would silently read as 0, so a new row needs its control added here.
    const QHash<QString, int> values{{"export/quality", dialog->quality->value()},
                                     {"export/ppi", dialog->ppi->value()},
                                     {"export/where", dialog->exportTo->currentIndex()},
                                     {"export/naming", dialog->naming->currentIndex()},
                                     {"export/existing", dialog->existing->currentIndex()},
                                     {"export/screenSharpen", dialog->sharpen->currentIndex()},
                                     {"export/longEdge", dialog->longEdge->value()}};
    QCOMPARE(values.value(key), shown);
    // A remembered preset entry shows the stored text, not its template.
    if (presets > 0)
        QCOMPARE(dialog->text->text(), QStringLiteral("-halvex"));
}

// "{seq}" of a single export is the first number whose file is free, in the
// preview and in the plan; a batch numbers by place; a name without the
// number stays as it is (the existing-file policy then decides).
void DialogsTest::singleExportTakesTheNextNumber()
{
    // A real folder is needed here, because the free number is found by looking at the files on
    // disk.
    const QString source = path(QStringLiteral("seq/Trip.NEF"));
    writeFile(source);
    writeFile(path(QStringLiteral("seq/Trip-001.jpg")));
    writeFile(path(QStringLiteral("seq/Trip-002.jpg")));
    auto dialog = exportDialog(1, source);
    dialog->naming->setCurrentIndex(3);
    dialog->text->setText(QStringLiteral("Trip-{seq}"));
    // 001 and 002 exist, so the search stops at 003. The preview has to agree, since it is what
    // the user sees before pressing Export.
    QCOMPARE(dialog->options().target, path(QStringLiteral("seq/Trip-003.jpg")));
    QCOMPARE(dialog->preview->text(), "Saves as  " + path(QStringLiteral("seq/Trip-003.jpg")));
    // Given an explicit number, the plan uses it even though Trip-001.jpg exists. Searching is
    // left to the single export.
    QCOMPARE(dialog->optionsFor(source, QStringLiteral("film"), 1).target,
             path(QStringLiteral("seq/Trip-001.jpg")));
    // With more than one picture the dialog shows the first place in the batch, so the same folder
    // that gave 003 now gives 001.
    dialog->setPictureCount(3);
    QCOMPARE(dialog->options().target, path(QStringLiteral("seq/Trip-001.jpg")));
    QCOMPARE(dialog->preview->text(), "Saves as  " + path(QStringLiteral("seq/Trip-001.jpg")));

    // A name that would land on the source itself is skipped too.
    const QString jpeg = path(QStringLiteral("seq/Pic001.jpg"));
    writeFile(jpeg);
    auto own = exportDialog(1, jpeg);
    own->naming->setCurrentIndex(3);
    own->text->setText(QStringLiteral("Pic{seq}"));
    QCOMPARE(own->options().target, path(QStringLiteral("seq/Pic002.jpg")));

    // There is no "{seq}" in this name, so there is no number to raise: the target stays Trip.jpg
    // although that file has just been made.
    auto plain = exportDialog(1, source);
    plain->naming->setCurrentIndex(1);
    writeFile(path(QStringLiteral("seq/Trip.jpg")));
    QCOMPARE(plain->options().target, path(QStringLiteral("seq/Trip.jpg")));
}

void DialogsTest::exportDialogEnablesByChoice()
{
    auto dialog = exportDialog(3); // no such format: JPEG
    QCOMPARE(dialog->format->currentText(), QStringLiteral("JPEG"));
    QCOMPARE(dialog->preview->text(),
             QStringLiteral("Saves as  /home/user/Photos/DSC_0042_KodakPortra400.jpg"));
    // The defaults are name and film, saved beside the source, so the text, the preset button and
    // the folder field have nothing to act on yet.
    QVERIFY(!dialog->text->isEnabled());
    QVERIFY(!dialog->savePreset->isEnabled());
    QVERIFY(!dialog->folder->isEnabled());

    dialog->naming->setCurrentIndex(2);
    // Blanks enable no preset button, because they would store a template without content. The
    // text field itself stays enabled, so that the user can go on typing.
    dialog->text->setText(QStringLiteral("   "));
    QVERIFY(dialog->text->isEnabled());
    QVERIFY(!dialog->savePreset->isEnabled());
    dialog->text->setText(QStringLiteral("-x"));
    QVERIFY(dialog->savePreset->isEnabled());
    QCOMPARE(dialog->preview->text(), QStringLiteral("Saves as  /home/user/Photos/DSC_0042-x.jpg"));

    // The format is looked up by its number and not by its position, so the order of the list may
    // change without breaking the test.
    dialog->format->setCurrentIndex(dialog->format->findData(2));
    // isHidden is asked because the dialog has not been shown: until then isVisible is false for
    // each of its widgets and would prove nothing.
    QVERIFY(dialog->quality->isHidden() && dialog->qualityLabel->isHidden());
    QVERIFY(dialog->preview->text().endsWith(QLatin1String(".png")));

    // EXIF off disables the GPS box and keeps its tick; the plan has no location.
    dialog->camera->setChecked(false);
    QVERIFY(!dialog->location->isEnabled());
    QVERIFY(dialog->location->isChecked());
    QVERIFY(!dialog->options().options.location);
    // The settings keep the tick itself, not the effective value that went into the plan.
    // Switching EXIF on again in a later dialog thus brings the user's choice back.
    dialog->saveSettings();
    QVERIFY(appSettings()->value(QStringLiteral("export/location")).toBool());

    dialog->setPictureCount(12);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Export 12 Pictures"));
}

void DialogsTest::namingPresets()
{
    // Two entries share the name "Trip", so that saving and deleting can be seen to deal with
    // every entry of a name. "beach" is stored last but is expected as the first preset in the
    // list, so the shown order is not the stored one.
    appSettings()->setValue(QStringLiteral("export/namingPresets"),
                            QStringList{"Trip\told", "Trip\tolder", "beach\t{name}-b"});
    {
        auto dialog = exportDialog();
        QCOMPARE(dialog->naming->count(), 8); // four, a separator, three entries
        QCOMPARE(dialog->naming->itemText(5), QStringLiteral("beach"));
        dialog->naming->setCurrentIndex(3);
        dialog->text->setText(QStringLiteral("Trip-{seq}"));
        // The hook takes the place of the input box. It answers only when the question quotes the
        // present text; otherwise it returns an empty name, nothing is saved and the comparison
        // below fails. The blanks around the name check that it is trimmed.
        dialog->askPresetName = [](QWidget *, const QString &label) {
            return label == QStringLiteral("A name for “Trip-{seq}”:") ? QStringLiteral(" Trip ") : QString();
        };
        dialog->savePreset->click();
        // Both older "Trip" entries are gone and the new one stands at the end, so a name is held
        // once after it has been saved.
        QCOMPARE(appSettings()->value(QStringLiteral("export/namingPresets")).toStringList(),
                 (QStringList{"beach\t{name}-b", "Trip\tTrip-{seq}"}));
        QCOMPARE(dialog->naming->currentText(), QStringLiteral("Trip"));
        QVERIFY(dialog->deletePreset->isVisible() || !dialog->deletePreset->isHidden());

        // Saved as "Custom name": stored and listed, the fixed entry selected.
        dialog->askPresetName = [](QWidget *, const QString &) { return QStringLiteral("Custom name"); };
        dialog->savePreset->click();
        QCOMPARE(dialog->naming->currentIndex(), 3);
        QVERIFY(dialog->deletePreset->isHidden());

        // Deleting removes every entry of that name; the template stays.
        dialog->naming->setCurrentIndex(dialog->naming->findText(QStringLiteral("Trip")));
        dialog->deletePreset->click();
        QCOMPARE(dialog->naming->currentIndex(), 3);
        QCOMPARE(dialog->text->text(), QStringLiteral("Trip-{seq}"));
        QCOMPARE(appSettings()->value(QStringLiteral("export/namingPresets")).toStringList(),
                 (QStringList{"beach\t{name}-b", "Custom name\tTrip-{seq}"}));

        // An empty name changes nothing; the dialog is then cancelled.
        dialog->askPresetName = [](QWidget *, const QString &) { return QStringLiteral("  "); };
        dialog->savePreset->click();
        dialog->reject();
    }
    // Presets are stored the moment they are saved or deleted, so the two left survive the cancel.
    // The chosen naming belongs to the dialog's own settings, and those wait until it is accepted.
    QCOMPARE(appSettings()->value(QStringLiteral("export/namingPresets")).toStringList().size(), 2);
    QVERIFY(!appSettings()->contains(QStringLiteral("export/naming")));
}

void DialogsTest::insertAndChooseFolder()
{
    auto dialog = exportDialog();
    QMenu *menu = dialog->insert->menu();
    // The entries are found by position below, so one added to the menu before the eleventh moves
    // the index 10. In the text, the tab puts the word itself in the menu's right-hand column.
    QCOMPARE(menu->actions().size(), 12);
    QCOMPARE(menu->actions().at(10)->text(), QStringLiteral("Its number in this export, as 001\t{seq}"));
    dialog->text->clear();
    // The naming was name and film, which ignores the text. Inserting a word therefore has to
    // switch to the custom template as well, or the click would have no effect on the file name.
    menu->actions().at(10)->trigger();
    QCOMPARE(dialog->naming->currentIndex(), 3);
    QCOMPARE(dialog->text->text(), QStringLiteral("{seq}"));

    QString startedIn;
    // The hook replaces the folder chooser. An empty return means that the user cancelled, and the
    // start folder is kept to be checked afterwards.
    dialog->chooseFolder = [&startedIn](QWidget *, const QString &start) {
        startedIn = start;
        return QString();
    };
    dialog->subfolder->setChecked(true);
    dialog->choose->click();
    // The chooser starts in the folder the export would go to at this moment, with the subfolder
    // and its default name included.
    QCOMPARE(startedIn, QStringLiteral("/home/user/Photos/Halvex Exports"));
    QCOMPARE(dialog->exportTo->currentIndex(), 0); // cancelled: nothing changed

    dialog->chooseFolder = [](QWidget *, const QString &) { return QStringLiteral("/srv/prints"); };
    dialog->choose->click();
    QCOMPARE(dialog->exportTo->currentIndex(), 1);
    QVERIFY(dialog->folder->isEnabled());
    QCOMPARE(dialog->options().target, QStringLiteral("/srv/prints/Halvex Exports/001.jpg"));
}

void DialogsTest::exportStoresOnlyWhenAccepted()
{
    {
        auto dialog = exportDialog(0);
        dialog->quality->setValue(50);
        dialog->reject();
    }
    // init() removed these keys before the test, so one found here was written by the dialog,
    // which was changed and then cancelled.
    for (const QString &key : dialogKeys())
        QVERIFY2(!appSettings()->contains(key), qPrintable(key));

    auto dialog = exportDialog(0);
    dialog->folder->setText(QStringLiteral(" D:\\Out "));
    dialog->sharpen->setCurrentIndex(2);
    dialog->resizeToFit->setChecked(true);
    // exec() blocks, so the click is queued beforehand and runs inside the dialog's own event
    // loop. Passing the dialog as context drops the call if the dialog is gone first.
    QTimer::singleShot(0, dialog.get(),
                       [&dialog] { buttonNamed(dialog.get(), QStringLiteral("Export"))->click(); });
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));
    // The folder is tidied before it is stored: the blanks at its ends go and the backslash turns
    // round. The long edge below was not touched, so 2048 is the dialog's default being written
    // with the rest.
    QCOMPARE(appSettings()->value(QStringLiteral("export/folder")).toString(), QStringLiteral("D:/Out"));
    QCOMPARE(appSettings()->value(QStringLiteral("export/screenSharpen")).toInt(), 2);
    QCOMPARE(appSettings()->value(QStringLiteral("exportFormat")).toInt(), 0);
    QCOMPARE(appSettings()->value(QStringLiteral("export/longEdge")).toInt(), 2048);
    QCOMPARE(appSettings()->value(QStringLiteral("export/text")).toString(), QStringLiteral("-halvex"));
}

void DialogsTest::sampleDialogDrawnAtSizeHint()
{
    const auto sample = sampleExportDialog();
    QCOMPARE(sample->preview->text(),
             QStringLiteral("Saves as  /home/user/Photos/DSC_0042_KodakPortra400.jpg"));
    QCOMPARE(sample->colorSpace->count(), 5);
    QCOMPARE(sample->colorSpace->itemText(0), QStringLiteral("As in the Output panel (sRGB)"));

    const QString png = path(QStringLiteral("drawn/export.png"));
    QDir().mkpath(QFileInfo(png).path());
    QVERIFY(drawExportDialog(png));
    const QImage image(png);
    // The size hint, within the dialog's minimum width.
    QCOMPARE(image.size(), sample->sizeHint().expandedTo(sample->minimumSize()) * image.devicePixelRatio());
    // A folder that is a file: nothing written.
    writeFile(path(QStringLiteral("drawn/plain")));
    QVERIFY(!drawExportDialog(path(QStringLiteral("drawn/plain/export.png"))));
}

void DialogsTest::exportDialogOnScreen()
{
    // The test reads pixels back from the screen, which needs a real window; elsewhere it is
    // skipped.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("Runs as a real window under xvfb-run");
    // A file name without blanks, wider than the dialog: the preview breaks it.
    auto dialog = exportDialog(
        1, QStringLiteral(
               "/home/user/Photos/2024/DSC_0042_Holidays_in_the_mountains_second_week_with_friends.NEF"));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // Being exposed does not yet mean that the finished frame is on the screen, so a short pause
    // comes before the grab.
    QTest::qWait(200);
    const qreal ratio = dialog->devicePixelRatioF();
    QCOMPARE(ratio, qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2 ? 2.0 : 1.0);
    const QImage shot = dialog->screen()->grabWindow(dialog->winId()).toImage();
    QCOMPARE(shot.size(), dialog->size() * ratio);
    // Widgets count in logical pixels and the grab in device pixels. At a ratio of 2, the dialog's
    // point (6, 6) is pixel (12, 12) of the picture.
    const auto at = [&](QWidget *w, QPoint offset) {
        const QPoint p = w->mapTo(dialog.get(), offset);
        return shot.pixelColor(int(p.x() * ratio), int(p.y() * ratio));
    };
    const auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) <= 12 && qAbs(a.green() - b.green()) <= 12 &&
               qAbs(a.blue() - b.blue()) <= 12;
    };
    auto *exportButton = buttonNamed<QPushButton>(dialog.get(), QStringLiteral("Export"));
    QVERIFY(exportButton);
    // Cancel is a plain text button: the style's stock icon stays off it.
    auto *cancelButton = buttonNamed<QPushButton>(dialog.get(), QStringLiteral("Cancel"));
    QVERIFY(cancelButton);
    QVERIFY(cancelButton->icon().isNull());
    const QColor accent(250, 183, 0);
    // The accent button, sampled in its corner area away from the label.
    const QColor button = at(exportButton, QPoint(6, exportButton->height() / 2));
    const QColor margin = at(dialog.get(), QPoint(6, 6));
    // The picture is saved before the failure is reported, because the window is gone once the
    // test returns. The colours are compared with a tolerance of 12 in each channel, and the
    // margin has to be dark.
    if (!near(button, accent) || margin.lightness() > 80) {
        shot.save(QDir::temp().filePath(QStringLiteral("export-dialog-x%1.png").arg(ratio)));
        QFAIL(qPrintable(QStringLiteral("button %1, margin %2").arg(button.name(), margin.name())));
    }

    // The preview shows the whole name inside the dialog: its box lies in
    // the dialog, and it draws as much ink as the same text on one unbroken
    // line (a name run past the edge, or a last line cut at the bottom, has
    // less).
    QLabel *preview = dialog->preview;
    const QFontMetrics metrics(preview->font());
    // Makes sure that the case is the intended one: if the name fitted on one line, the comparison
    // of ink below would say nothing about breaking it.
    QVERIFY(metrics.horizontalAdvance(preview->text()) > preview->width());
    const QRect drawn(preview->mapTo(dialog.get(), QPoint(0, 0)), preview->size());
    QVERIFY(dialog->rect().contains(drawn));
    // The background colour is taken four pixels to the right of the preview, where no text is
    // drawn. Both counts of ink measure against it.
    const QColor ground = at(dialog.get(), QPoint(drawn.right() + 4, drawn.top() + 2));
    // Counts the pixels whose lightness differs from the background by more than 40. Faint pixels
    // at the edges of letters fall below that and are left out of both pictures alike.
    const auto inkIn = [&](const QImage &image, const QRect &area) {
        int ink = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ink += std::abs(image.pixelColor(x, y).lightness() - ground.lightness()) > 40;
        return ink;
    };
    const int shown = inkIn(shot, QRect(drawn.topLeft() * ratio, drawn.size() * ratio));
    // The reference is the same text with four logical pixels to spare on each side, so no letter
    // is cut at the edge. Drawing with the same font, colour and pixel ratio is what makes the two
    // counts comparable.
    QImage line((QSize(metrics.horizontalAdvance(preview->text()), metrics.height()) + QSize(8, 8)) * ratio,
                QImage::Format_RGB32);
    line.setDevicePixelRatio(ratio);
    line.fill(ground);
    {
        QPainter painter(&line);
        painter.setFont(preview->font());
        painter.setPen(preview->palette().color(preview->foregroundRole()));
        // drawText with a point takes the baseline and not the top of the line, hence the ascent
        // added to the margin.
        painter.drawText(QPointF(4, 4 + metrics.ascent()), preview->text());
    }
    const int whole = inkIn(line, line.rect());
    // The two texts are laid out differently, so a tenth is allowed for small differences in how
    // letters fall on pixels. With 5000 pixels of ink in the reference, at least 4500 have to be
    // on the screen.
    if (shown < whole * 9 / 10) {
        shot.save(QDir::temp().filePath(QStringLiteral("export-dialog-preview-x%1.png").arg(ratio)));
        QFAIL(
            qPrintable(QStringLiteral("the preview draws %1 pixels of the name's %2").arg(shown).arg(whole)));
    }
}

// ---------------------------------------------------------------- Merge to HDR

void DialogsTest::hdrRefusals_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("refusal");
    const QString count = QStringLiteral("Choose two to nine pictures of one bracket.");
    const auto notOne = [](const char *name) {
        return QStringLiteral(
                   "Merge to HDR takes RAW files (or DNGs): their light is linear, so the exposures add "
                   "up truly. %1 is not one.")
            .arg(QLatin1String(name));
    };
    QTest::newRow("a JPEG among RAWs")
        << QStringList{"/a/1.NEF", "/a/2.NEF", "/b/3.JPG", "/a/4.NEF"} << notOne("3.JPG");
    QTest::newRow("first refused file named") << QStringList{"/a/x.webp", "/a/y.tiff"} << notOne("x.webp");
    QTest::newRow("DNG, RAW and no suffix") << QStringList{"/a/1.dng", "/a/2.CR2", "/a/three"} << QString();
    QStringList nine, ten, tenJpegs;
    // The first nine names go into one list and the last into the other. Joining them after the
    // loop gives ten names in order, of which nine are exactly the largest set allowed.
    for (int i = 0; i < 10; ++i) {
        (i < 9 ? nine : ten) << QStringLiteral("/a/%1.NEF").arg(i);
        tenJpegs << QStringLiteral("/a/%1.jpeg").arg(i);
    }
    ten = nine + ten;
    QTest::newRow("nine") << nine << QString();
    QTest::newRow("ten") << ten << count;
    // Both rules are broken here, by the suffix and by the count. The message about the suffix is
    // expected, so that check has to come first.
    QTest::newRow("ten JPEGs: the suffix first") << tenJpegs << notOne("0.jpeg");
}

void DialogsTest::hdrRefusals()
{
    QFETCH(QStringList, files);
    QFETCH(QString, refusal);
    QCOMPARE(hdrmerge::refusal(files), refusal);
    // An accepted choice would go on to the merge dialog, for which no answer is prepared, and the
    // test would wait there. Only refusals are therefore driven through the real call.
    if (refusal.isEmpty())
        return;
    bool merged = false;
    // The answer is set up first, because the next call does not return until the box has been
    // closed. The merge callback must not be reached.
    const auto seen = answerNextBox(QStringLiteral("OK"));
    runHdrMergeDialog(nullptr, files,
                      [&merged](const QStringList &, const hdrdng::Options &) { merged = true; });
    QVERIFY(seen->seen);
    QCOMPARE(seen->title, QStringLiteral("Merge to HDR"));
    QCOMPARE(seen->text, refusal);
    QVERIFY(!merged);
}

void DialogsTest::hdrDialogReadsClampedSettings()
{
    const auto dramaticChecked = [](HdrMergeDialog &d) { return d.methodGroup->checkedId(); };
    // The three numbers lie outside their lists and each is brought to the nearest end: method 7
    // to 2, deghost 9 to "High", shadow noise -4 to "Off".
    appSettings()->setValue(QStringLiteral("hdr/method"), 7);
    appSettings()->setValue(QStringLiteral("hdr/deghost"), 9);
    appSettings()->setValue(QStringLiteral("hdr/shadowNoise"), -4);
    {
        HdrMergeDialog dialog(9, nullptr);
        QCOMPARE(dramaticChecked(dialog), 2);
        // The strength belongs to method 2 alone. It is enabled here, and the click on method 1
        // below has to disable it.
        QVERIFY(dialog.strength->isEnabled() && dialog.strengthLabel->isEnabled());
        QCOMPARE(dialog.deghost->currentText(), QStringLiteral("High"));
        QCOMPARE(dialog.shadowNoise->currentText(), QStringLiteral("Off"));
        // A search without a name gives the first label found, so this relies on the heading being
        // the first label of the dialog.
        QVERIFY(dialog.findChild<QLabel *>()->text() == QStringLiteral("Merge 9 pictures to HDR"));
        dialog.methodGroup->button(1)->click();
        QVERIFY(!dialog.strength->isEnabled());
    }
    appSettings()->setValue(QStringLiteral("hdr/method"), -1);
    HdrMergeDialog dialog(2, nullptr);
    QCOMPARE(dramaticChecked(dialog), 0);
    QVERIFY(!dialog.strength->isEnabled() && !dialog.strengthLabel->isEnabled());
    QCOMPARE(dialog.strength->value(), 70);
    // The number beside the slider is found by its object name, which the dialog has to keep. It
    // shows the default of 70 at once and then follows the slider.
    const auto *number = dialog.findChild<QLabel *>(QStringLiteral("strengthValue"));
    QVERIFY(number);
    QCOMPARE(number->text(), QStringLiteral("70"));
    dialog.strength->setValue(42);
    QCOMPARE(number->text(), QStringLiteral("42"));
    QVERIFY(dialog.align->isChecked());
}

void DialogsTest::hdrDialogMergesAndStores()
{
    const QStringList files{"/a/1.NEF", "/a/2.NEF", "/a/3.NEF"};
    // These two keys are not controls of this dialog. They are stored beforehand to check that the
    // dialog passes them through to the merge.
    appSettings()->setValue(QStringLiteral("hdr/bake"), true);
    appSettings()->setValue(QStringLiteral("hdr/edges"), 40);

    // Cancel after changing every control stores nothing.
    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<HdrMergeDialog *>(QApplication::activeModalWidget());
        QVERIFY(d);
        d->methodGroup->button(2)->click();
        d->strength->setValue(10);
        d->deghost->setCurrentIndex(0);
        d->shadowNoise->setCurrentIndex(3);
        d->align->setChecked(false);
        d->reject();
    });
    bool merged = false;
    runHdrMergeDialog(nullptr, files,
                      [&merged](const QStringList &, const hdrdng::Options &) { merged = true; });
    QVERIFY(!merged);
    // hdr/edges and hdr/bake are missing from this list because the test stored them itself.
    for (const char *key : {"hdr/method", "hdr/strength", "hdr/deghost", "hdr/shadowNoise", "hdr/align"})
        QVERIFY(!appSettings()->contains(QLatin1String(key)));

    QTimer::singleShot(0, [] {
        auto *d = qobject_cast<HdrMergeDialog *>(QApplication::activeModalWidget());
        QVERIFY(d);
        d->methodGroup->button(2)->click();
        d->strength->setValue(35);
        d->shadowNoise->setCurrentIndex(1);
        d->accept();
    });
    QStringList given;
    hdrdng::Options options;
    runHdrMergeDialog(nullptr, files, [&](const QStringList &f, const hdrdng::Options &o) {
        given = f;
        options = o;
    });
    QCOMPARE(given, files);
    QCOMPARE(options.method, 2);
    // The controls hold whole numbers and the merge takes fractions: 35 on the slider becomes
    // 0.35, and the stored edges of 40 become 0.4. For shadow noise, entry 1 of the list stands
    // for 0.35. Deghosting 2 and a dark blend of 0.3 were not set here and are the defaults.
    QCOMPARE(options.strength, 0.35);
    QCOMPARE(options.shadowNoise, 0.35);
    QCOMPARE(options.deghost, 2);
    QVERIFY(options.align);
    QCOMPARE(options.edges, 0.4);
    QCOMPARE(options.darkBlend, 0.3);
    QVERIFY(options.bake); // left by the HDR panel, although the dialog shows no such control
    QCOMPARE(options.defringe, Defringe{});
    // What is stored is the state of the control, the list index 1 and the slider's 35, and not
    // the fractions handed to the merge. The next dialog reads them back as control positions.
    QCOMPARE(appSettings()->value(QStringLiteral("hdr/shadowNoise")).toInt(), 1);
    QCOMPARE(appSettings()->value(QStringLiteral("hdr/strength")).toInt(), 35);
    QCOMPARE(appSettings()->value(QStringLiteral("hdr/method")).toInt(), 2);
}


// What makes a choice look like no bracket, read from the files' facts.
void DialogsTest::hdrDoubts_data()
{
    QTest::addColumn<QList<library::Facts>>("facts");
    QTest::addColumn<QString>("doubt");
    // Only the facts that the judgement depends on are filled in. The shutter is in seconds, so 1
    // / 250.0 needs its decimal point, or integer division would give 0.
    const auto shot = [](const QString &camera, double f, double seconds, int iso) {
        library::Facts facts;
        facts.camera = camera;
        facts.aperture = f;
        facts.shutter = seconds;
        facts.iso = iso;
        return facts;
    };
    QTest::newRow("a bracket") << QList<library::Facts>{shot("Cam A", 8, 1 / 250.0, 100), shot("Cam A", 8, 1 / 60.0, 100),
                                                        shot("Cam A", 8, 1 / 15.0, 100)}
                               << QString();
    QTest::newRow("two cameras")
        << QList<library::Facts>{shot("Cam A", 8, 1 / 250.0, 100), shot("Cam B", 8, 1 / 60.0, 100)}
        << "These pictures come from more than one camera (Cam A, Cam B), but a bracket is one camera's "
           "pictures of one scene at different exposures.";
    // The first two pictures differ in their settings but not in light: going from f/8 to f/5.6
    // lets in about twice as much, (8 / 5.6) squared being 2.04, and 1/500 halves the time. The
    // comparison has to allow for that small remainder. The third picture, at 1/125, has twice the
    // light of the first and is not named.
    QTest::newRow("one exposure by another road")
        << QList<library::Facts>{shot("Cam A", 8, 1 / 250.0, 100), shot("Cam A", 5.6, 1 / 500.0, 100),
                                 shot("Cam A", 8, 1 / 125.0, 100)}
        << "1.dng and 2.dng have the same exposure, but a bracket's pictures each have another, so that "
           "together they hold more light than one.";
    // Zeros mean that the facts could not be read. Two such pictures are equal in every number,
    // yet they must not be reported as one exposure.
    QTest::newRow("unknown exposures say nothing")
        << QList<library::Facts>{shot("Cam A", 0, 0, 0), shot("Cam A", 0, 0, 0)} << QString();
}

void DialogsTest::hdrDoubts()
{
    QFETCH(QList<library::Facts>, facts);
    QFETCH(QString, doubt);
    QStringList files;
    for (int i = 0; i < facts.size(); ++i)
        files << QStringLiteral("/a/%1.dng").arg(i + 1);
    // The facts are handed over through a function, so no file is needed: the name's place in the
    // list picks the facts. This works because the loop above gives each file a different name.
    const auto read = [&](const QString &file) { return facts[files.indexOf(file)]; };
    QCOMPARE(hdrmerge::doubts(files, read), doubt);
}

// Two cameras' pictures, read as the window reads them: the doubt is asked,
// Cancel merges nothing, Merge Anyway goes on to the dialog.
void DialogsTest::hdrDoubtsOfRealFilesAreAsked()
{
    REQUIRE_REAL_SAMPLES();
    const QStringList files{realsamples::path("canon-eos-550d-magiclantern-colorchart.dng"),
                            realsamples::path("lg-h815-lossy-linear.dng")};
    bool merged = false;
    const auto merge = [&merged](const QStringList &, const hdrdng::Options &) { merged = true; };
    auto seen = answerNextBox(QStringLiteral("Cancel"));
    runHdrMergeDialog(nullptr, files, merge);
    QVERIFY(seen->seen);
    QCOMPARE(seen->title, QStringLiteral("Merge to HDR"));
    QVERIFY2(seen->text.startsWith("These pictures come from more than one camera ("), qPrintable(seen->text));
    QVERIFY(!merged);

    seen = answerNextBox(QStringLiteral("Merge Anyway"));
    // The merge dialog follows the answered box: accept it once it shows.
    QTimer accept;
    connect(&accept, &QTimer::timeout, [&accept] {
        if (auto *d = qobject_cast<HdrMergeDialog *>(QApplication::activeModalWidget())) {
            accept.stop();
            d->accept();
        }
    });
    accept.start(20);
    runHdrMergeDialog(nullptr, files, merge);
    QVERIFY(seen->seen);
    QVERIFY(merged);
}

// ---------------------------------------------------------------- HDR panel

void DialogsTest::hdrPanelShowsSuggestionWithoutWriting()
{
    QWidget canvas;
    canvas.resize(800, 900);
    const Recipe before = rig_->doc->currentLook().recipe;
    // The panel is a child of the canvas, which deletes it at the end of the test. That is why a
    // plain pointer is enough.
    HdrPanel *panel = showHdrPanel(*rig_->doc, &canvas, suggestion());
    // The exposure slider counts in hundredths, so 1.2 stands at 120, while the other rows show
    // their values directly. The rows are found by position: 0 is exposure, 1 contrast, 2
    // highlights, 3 their range, 7 blacks and 8 edge cleanup.
    QCOMPARE(panel->toneRows[0].slider->value(), 120);
    QCOMPARE(panel->toneRows[0].value->text(), QStringLiteral("1.20"));
    QCOMPARE(panel->toneRows[2].slider->value(), -85);                // Highlights
    QCOMPARE(panel->toneRows[3].slider->value(), 50);                 // Highlights range
    QCOMPARE(panel->toneRows[7].value->text(), QStringLiteral("-5")); // Blacks
    QVERIFY(panel->autoSettings->isChecked());
    QVERIFY(!panel->mergeAgainButton->isEnabled());
    // Showing the suggestion is not an edit. The recipe changes once the user moves something, and
    // a panel that is opened and closed leaves the picture as it was.
    QVERIFY(rig_->doc->currentLook().recipe == before);
}

void DialogsTest::hdrPanelToneEdits()
{
    Recipe start;
    start.hdrTone.active = true;
    start.hdrTone.automatic = false;
    // The automatic exposure in the recipe, 0.3, differs on purpose from the suggestion's 1.2.
    // This shows which of the two a later step has written.
    start.hdrTone.autoValues.exposure = 0.3;
    rig_->doc->setRecipe(start);
    QWidget canvas;
    canvas.resize(800, 900);
    HdrPanel *panel = showHdrPanel(*rig_->doc, &canvas, suggestion());
    const auto recipe = [this] { return rig_->doc->currentLook().recipe; };

    // Contrast unchecks Auto Settings quietly and writes all nine values.
    panel->toneRows[1].slider->setValue(25);
    QVERIFY(!panel->autoSettings->isChecked());
    QVERIFY(!recipe().hdrTone.automatic);
    QCOMPARE(recipe().hdrTone.values.contrast, 25.0);
    QCOMPARE(recipe().hdrTone.values.exposure, 1.2);
    QCOMPARE(recipe().hdrTone.values.highlights, -85.0);
    QCOMPARE(recipe().hdrTone.autoValues.exposure, 0.3);

    // Checking it again restores the suggestion, automatic.
    panel->autoSettings->click();
    QVERIFY(recipe().hdrTone.automatic);
    QCOMPARE(recipe().hdrTone.values.contrast, 0.0);
    QCOMPARE(recipe().hdrTone.autoValues, hdr::hdrToneFromAuto(suggestion()));
    // Unchecking it by hand shows and writes the merged light as it is.
    panel->autoSettings->click();
    QCOMPARE(panel->toneRows[0].slider->value(), 0);
    QCOMPARE(recipe().hdrTone.values, HdrTone::Values{});

    // As Merged with Auto Settings on: unchecked, written once.
    panel->autoSettings->click();
    // The spy is attached after the click that switches automatic on, so that it counts the
    // changes of As Merged alone. Unchecking the box in code must not write a second time, which
    // would show here as 2.
    QSignalSpy changes(rig_->doc.get(), &Document::changed);
    panel->asMerged->click();
    QVERIFY(!panel->autoSettings->isChecked());
    QCOMPARE(changes.count(), 1);
    QCOMPARE(recipe().hdrTone.values, HdrTone::Values{});

    // Edge cleanup into both edge fields; fringe sliders leave Auto Settings.
    panel->autoSettings->click();
    // Moving this slider also switches automatic off. The test relies on it: the click after the
    // two comparisons then checks the box again, and it is still checked once the purple slider
    // has moved.
    panel->toneRows[8].slider->setValue(40);
    QCOMPARE(recipe().defringe.edgeHalo, 40.0);
    QCOMPARE(recipe().defringe.edgeColor, 40.0);
    panel->autoSettings->click();
    panel->fringeSliders[0]->setValue(30);
    QCOMPARE(recipe().defringe.purpleAmount, 30.0);
    QVERIFY(panel->autoSettings->isChecked());
    panel->fringeSliders[3]->setValue(-20);
    QCOMPARE(recipe().defringe.greenHue, -20.0);
}

void DialogsTest::hdrPanelMergeAgain()
{
    Recipe r;
    r.hdrTone.active = true;
    r.hdrTone.sources = {"/nowhere/1.NEF", "/nowhere/2.NEF"};
    // Half a unit that the whole-number slider cannot show. It becomes 50, and the merge button
    // has to stay disabled all the same: rounding alone is not a change by the user.
    r.hdrTone.edges = 49.5;
    r.hdrTone.darkBlend = 30;
    rig_->doc->setRecipe(r);
    QWidget canvas;
    canvas.resize(800, 900);
    HdrPanel *panel = showHdrPanel(*rig_->doc, &canvas, suggestion());
    QCOMPARE(panel->edgeFeather->value(), 50); // half away from zero
    QVERIFY(!panel->mergeAgainButton->isEnabled());
    panel->edgeFeather->setValue(60);
    QVERIFY(panel->mergeAgainButton->isEnabled());
    // Going back to the starting value disables the button again, so it compares with the state of
    // the merged picture and does not merely remember that something moved.
    panel->edgeFeather->setValue(50);
    QVERIFY(!panel->mergeAgainButton->isEnabled());
    panel->bake->setChecked(true);
    QVERIFY(panel->mergeAgainButton->isEnabled());

    // The sources are gone: refused with the panel's message, keys stored.
    const QPointer<HdrPanel> guarded(panel);
    // The two source paths do not exist, so the click leads to a message box, which has to be
    // answered from inside the click.
    const auto seen = answerNextBox(QStringLiteral("OK"));
    panel->mergeAgainButton->click();
    QVERIFY(seen->seen);
    QCOMPARE(seen->title, QStringLiteral("Merge again"));
    QVERIFY(seen->text.startsWith(QLatin1String("The bracket's pictures could not all be found")));
    QCOMPARE(appSettings()->value(QStringLiteral("hdr/edges")).toInt(), 50);
    QVERIFY(appSettings()->value(QStringLiteral("hdr/bake")).toBool());
    // deleteLater takes effect when its event is delivered, so the event is sent by hand. Without
    // this line the next check would pass even for a panel that was already marked for deletion.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(guarded);
    panel->done->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guarded);
}

void DialogsTest::hdrPanelPlacement_data()
{
    QTest::addColumn<int>("canvas");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("y");
    // The expected numbers follow from a gap of 18 above and below. The height is the content plus
    // 2, at most the canvas less 36 and at least 160: for a canvas of 600 and content of 700 that
    // is 564. The panel sits at the bottom, y being canvas less height less 18, but not above 18:
    // for 900 and 500, 900 - 502 - 18 = 380.
    QTest::newRow("tall content") << 600 << 700 << 564 << 18;
    QTest::newRow("low canvas") << 150 << 700 << 160 << 18;
    QTest::newRow("room below") << 900 << 500 << 502 << 380;
    // The turning point between the two rules: at 538 the sum 538 - 502 - 18 gives exactly the
    // least y of 18, and one more pixel of canvas moves the panel down to 19.
    QTest::newRow("just no room") << 538 << 500 << 502 << 18;
    QTest::newRow("just room") << 539 << 500 << 502 << 19;
}

void DialogsTest::hdrPanelPlacement()
{
    QFETCH(int, canvas);
    QFETCH(int, content);
    QFETCH(int, height);
    QFETCH(int, y);
    const hdrpanel::Placement p = hdrpanel::place(canvas, content);
    QCOMPARE(p.height, height);
    QCOMPARE(p.y, y);
}

void DialogsTest::hdrPanelFollowsCanvas()
{
    QWidget canvas;
    canvas.resize(800, 600);
    canvas.show();
    HdrPanel *first = showHdrPanel(*rig_->doc, &canvas, suggestion());
    // A second call replaces the panel that is open. The first one is deleted when the events are
    // sent below, so its pointer must not be used after that.
    HdrPanel *panel = showHdrPanel(*rig_->doc, &canvas, suggestion());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(canvas.findChildren<HdrPanel *>(), QList<HdrPanel *>{panel});
    Q_UNUSED(first);
    const int wanted = panel->naturalHeight();
    const hdrpanel::Placement p = hdrpanel::place(600, wanted);
    QCOMPARE(panel->geometry(), QRect(18, p.y, 350, p.height));
    canvas.resize(800, 300);
    // 264 is the new canvas height of 300 less the two gaps of 18. The panel has to follow the
    // canvas by itself, since the test calls nothing on it after the resize.
    QCOMPARE(panel->geometry(), QRect(18, 18, 350, std::max(160, std::min(wanted + 2, 264))));
    // However low the canvas, Done stays inside it and in sight.
    QTRY_VERIFY(panel->done->isVisible());
    // Both rectangles have to be in the same coordinates before they can be compared, so the
    // button's corner is mapped to the canvas here and to the panel in the last check.
    const QRect done(panel->done->mapTo(&canvas, QPoint(0, 0)), panel->done->size());
    QVERIFY2(canvas.rect().contains(done), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(done.x()).arg(done.y()).arg(done.width()).arg(done.height())));
    QVERIFY(panel->rect().contains(QRect(panel->done->mapTo(panel, QPoint(0, 0)), panel->done->size())));
}

// Escape closes the panel wherever the window's focus is, unless a crop or
// a picker takes it first.
void DialogsTest::hdrPanelClosesOnEscape()
{
    QWidget window;
    auto *canvas = new QWidget(&window);
    // The line edit is a sibling of the canvas and not a child of the panel. A key pressed in it
    // does not pass through the panel on its way up, so the panel has to catch Escape for the
    // whole window.
    auto *elsewhere = new QLineEdit(&window);
    canvas->setGeometry(0, 0, 800, 600);
    elsewhere->setGeometry(0, 610, 200, 24);
    window.resize(800, 640);
    window.show();
    QPointer<HdrPanel> panel = showHdrPanel(*rig_->doc, canvas, suggestion());
    rig_->doc->setPickingWhiteBalance(true);
    elsewhere->setFocus();
    QTest::keyClick(elsewhere, Qt::Key_Escape);
    // A close would delete the panel later rather than at once, so the pending deletion is carried
    // out before the pointer is checked. The same line after the second Escape is what lets the
    // pointer become null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(panel);
    rig_->doc->setPickingWhiteBalance(false);
    QTest::keyClick(elsewhere, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!panel);
}

// ---------------------------------------------------------------- Settings

void DialogsTest::settingsShowOwnersState()
{
    appSettings()->setValue(QStringLiteral("ratingsRefresh"), 9);
    // Functions left unset in the owners are allowed: the dialog then falls back on the stored key
    // or its default, as the checks for kind and subfolders below show.
    SettingsOwners owners;
    owners.document = rig_->doc.get();
    owners.filmstripOrder = [] { return 6; }; // by star rating
    owners.surround = [] { return 2; };
    rig_->doc->setSpotOutlines("auto");
    {
        SettingsDialog dialog(owners, nullptr);
        QCOMPARE(dialog.ratingsRefresh->currentText(), QStringLiteral("Only when I ask (F5)"));
        // The owner reports order 6, which is not among the choices offered here. No button is
        // then marked, rather than a wrong one.
        QCOMPARE(dialog.order->current(), -1);
        QCOMPARE(dialog.surround->current(), 2);
        QCOMPARE(dialog.vocabulary->labels().at(dialog.vocabulary->current()),
                 QStringLiteral("Photographic"));
        QCOMPARE(dialog.spotOutlines->current(), 1);
        QCOMPARE(dialog.kind->current(), 0);     // no owner: the stored key's default
        QVERIFY(dialog.subfolders->isChecked()); // the same
        QCOMPARE(dialog.previewSize->combo->currentIndex(), 0);
        QCOMPARE(dialog.size(), QSize(520, 640));
    }
    appSettings()->setValue(QStringLiteral("ratingsRefresh"), -2);
    rig_->doc->setSpotOutlines("never");
    // A size set elsewhere leaves the list without a selection, so opening the dialog neither
    // claims nor changes a size.
    rig_->doc->setPreviewSize(3000, true); // not offered
    SettingsDialog dialog(owners, nullptr);
    QCOMPARE(dialog.ratingsRefresh->currentIndex(), 0);
    QCOMPARE(dialog.spotOutlines->current(), 2);
    QCOMPARE(dialog.previewSize->combo->currentIndex(), -1);
    // init() resets the recipe only, so the preview size is put back for the tests that follow.
    rig_->doc->setPreviewSize(0, true);
}

void DialogsTest::settingsActAtOnce()
{
    SettingsOwners owners;
    owners.document = rig_->doc.get();
    // The owners' functions write into one list, so the comparison below checks the order and the
    // number of calls as well as their arguments. A call made while the dialog was being built
    // would show up too.
    QStringList calls;
    owners.setFilmstripOrder = [&calls](int id) { calls << QStringLiteral("order %1").arg(id); };
    owners.setSurround = [&calls](int id) { calls << QStringLiteral("surround %1").arg(id); };
    owners.applyRatingsRefresh = [&calls] { calls << QStringLiteral("ratings"); };
    owners.setVocabulary = [&calls](bool darkroom) { calls << QStringLiteral("darkroom %1").arg(darkroom); };
    SettingsDialog dialog(owners, nullptr);

    dialog.order->click(0);
    dialog.surround->click(1);
    dialog.vocabulary->click(1);
    // setCurrentIndex does not send activated, the signal that Qt keeps for a choice made by the
    // user. The dialog acts on that signal, so filling in a list in code stores nothing, and the
    // test has to send it by hand.
    dialog.ratingsRefresh->setCurrentIndex(2); // a setter alone sends nothing
    QVERIFY(!appSettings()->contains(QStringLiteral("ratingsRefresh")));
    emit dialog.ratingsRefresh->activated(2);
    QCOMPARE(appSettings()->value(QStringLiteral("ratingsRefresh")).toInt(), 2);
    QCOMPARE(calls, (QStringList{"order 0", "surround 1", "darkroom 1", "ratings"}));

    dialog.maskLines->click();
    QVERIFY(appSettings()->value(QStringLiteral("hideMaskLines")).toBool());
    QVERIFY(rig_->doc->maskLinesHidden());
    dialog.maskLines->click();
    QVERIFY(!appSettings()->value(QStringLiteral("hideMaskLines")).toBool());

    {
        // A machine with a GPU to compute on offers it.
        qputenv("HALVEX_COMPUTE", "gpu");
        const auto unset = qScopeGuard([] { qunsetenv("HALVEX_COMPUTE"); });
        setGpuEdits(false);
        SettingsDialog again(owners, nullptr);
        QCOMPARE(again.processing->current(), 1);
        QVERIFY(!again.findChild<QLabel *>(QStringLiteral("noGpuNote")));
        again.processing->click(0);
        QVERIFY(gpuEditsEnabled());
        QVERIFY(appSettings()->value(QStringLiteral("gpuEdits")).toBool());
    }
    {
        // One without shows the processor chosen, the GPU out of reach and
        // why, and keeps the stored choice for a machine that has one.
        qputenv("HALVEX_COMPUTE", "cpu");
        const auto unset = qScopeGuard([] { qunsetenv("HALVEX_COMPUTE"); });
        SettingsDialog cpuOnly(owners, nullptr);
        QCOMPARE(cpuOnly.processing->current(), 1);
        QVERIFY(!cpuOnly.processing->group->button(0)->isEnabled());
        const QLabel *note = cpuOnly.findChild<QLabel *>(QStringLiteral("noGpuNote"));
        QVERIFY(note);
        QVERIFY(note->text().startsWith("This computer has no GPU the app can compute on"));
        // The dialog shows the processor but must not write that down: the true stored in the
        // block above is still there.
        QVERIFY(appSettings()->value(QStringLiteral("gpuEdits")).toBool());
    }
    // Puts the GPU choice back to off for the tests after this one.
    setGpuEdits(false);
}

// The wheel over a list the user has not clicked into scrolls the page and
// changes nothing; after a click into it, the wheel is the list's.
void DialogsTest::settingsWheelScrolls()
{
    appSettings()->setValue(QStringLiteral("ratingsRefresh"), 1);
    SettingsOwners owners;
    owners.document = rig_->doc.get();
    SettingsDialog dialog(owners, nullptr);
    // Lower than the usual 640, so that the page is longer than the view and has somewhere to
    // scroll.
    dialog.resize(520, 400);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *scroll = dialog.findChild<QScrollArea *>();
    QScrollBar *bar = scroll->verticalScrollBar();
    QComboBox *list = dialog.ratingsRefresh;
    const auto turnOver = [&](QWidget *widget) {
        const QPoint at = widget->rect().center();
        // The event enters at the window, as one from the desktop would, and Qt finds the widget
        // and passes the event on to its parents when it is ignored. The -120 is one notch of the
        // wheel towards the user, and the flush delivers the event before the next line.
        QWindowSystemInterface::handleWheelEvent(dialog.windowHandle(), QPointF(widget->mapTo(&dialog, at)),
                                                 QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, -120));
        QWindowSystemInterface::flushWindowSystemEvents();
    };
    scroll->ensureWidgetVisible(list, 0, 120);
    const int before = bar->value();
    // If the bar already stood at its end it could not move, and the check for scrolling below
    // would fail for the wrong reason.
    QVERIFY(before < bar->maximum());
    turnOver(list);
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(appSettings()->value(QStringLiteral("ratingsRefresh")).toInt(), 1);
    QVERIFY(bar->value() > before);
    QVERIFY(!list->hasFocus());

    list->setFocus();
    // The first turn moved the page, so the list is brought back into view before the wheel is
    // aimed at its centre again.
    scroll->ensureWidgetVisible(list, 0, 120);
    turnOver(list);
    QCOMPARE(list->currentIndex(), 2);
}

void DialogsTest::storageLimitsAndSizes()
{
    // Other tests may have left previews behind, and the first size expected is 0 MB.
    QDir(quickPreviewFolder()).removeRecursively();
    SettingsOwners owners;
    owners.document = rig_->doc.get();
    {
        SettingsDialog dialog(owners, nullptr);
        QCOMPARE(dialog.quickPreviewLimit->combo->currentText(), QStringLiteral("5 GB"));
        QCOMPARE(dialog.thumbnailLimit->combo->currentText(), QStringLiteral("No limit"));
        QCOMPARE(dialog.thumbnailLimit->combo->itemText(1), QStringLiteral("250 MB"));
        QCOMPARE(dialog.thumbnailLimit->combo->itemText(3), QStringLiteral("1 GB"));
        // The size is measured in the background and arrives later, so the label is watched for a
        // while instead of being read once.
        QTRY_COMPARE(dialog.quickPreviewSize->text(), QStringLiteral("Quick previews hold 0 MB now."));
    }

    // 1.7 million bytes are shown rounded as 2 MB. Had the nine million bytes of the other file
    // been counted, the label would read 10 MB or more.
    writeFile(quickPreviewFolder() + QStringLiteral("/a.hvxq"), 1700000);
    writeFile(quickPreviewFolder() + QStringLiteral("/a.match"), 9000000); // not counted
    setQuickPreviewLimitMB(3000);
    SettingsDialog dialog(owners, nullptr);
    QCOMPARE(dialog.quickPreviewLimit->combo->currentIndex(), -1);
    QTRY_COMPARE(dialog.quickPreviewSize->text(), QStringLiteral("Quick previews hold 2 MB now."));
    emit dialog.quickPreviewLimit->combo->activated(0);
    QCOMPARE(quickPreviewLimitMB(), 0);
    // Pruning would run on the shared thread pool. Waiting for it to finish makes the next check
    // mean something: the file is there because it was spared, not because nobody had got to it
    // yet.
    QThreadPool::globalInstance()->waitForDone();
    QVERIFY(QFileInfo::exists(quickPreviewFolder() + QStringLiteral("/a.hvxq"))); // no limit prunes nothing

    // Cleared after a Yes; the size measured again half a second later.
    const auto seen = answerNextBox(QStringLiteral("Yes"));
    buttonNamed(&dialog, QStringLiteral("Clear Quick Previews"))->click();
    QVERIFY(seen->seen);
    QCOMPARE(seen->title, QStringLiteral("Clear Quick Previews"));
    // This is read directly after the click, so the label has to change before the clearing has
    // finished.
    QCOMPARE(dialog.quickPreviewSize->text(), QStringLiteral("Clearing…"));
    QTRY_COMPARE(dialog.quickPreviewSize->text(), QStringLiteral("Quick previews hold 0 MB now."));
    QVERIFY(!QFileInfo::exists(quickPreviewFolder()));

    // A measurement that ends after the dialog closed is dropped.
    auto *closing = new SettingsDialog(owners, nullptr);
    delete closing;
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void DialogsTest::cacheFolderJudgement_data()
{
    QTest::addColumn<QString>("chosen");
    // The step travels as a plain int because a test table needs a type known to Qt's meta-type
    // system, and the enum is not declared as one here.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("folder");

    const QString base = path(QStringLiteral("judge"));
    // The folders are made while the table is filled and stay for all its rows. The two Thumbnails
    // folders differ in the mark file alone, and that mark decides whether a folder is taken as a
    // cache or asked about.
    writeFile(base + QStringLiteral("/photos/Thumbnails/mine.jpg"));          // a user's own Thumbnails
    writeFile(base + QStringLiteral("/cache/Thumbnails/.halvex-thumbnails")); // the program's mark
    writeFile(base + QStringLiteral("/cache/QuickPreviews/x.hvxq"));
    writeFile(base + QStringLiteral("/hidden/.only-hidden"));
    QDir().mkpath(base + QStringLiteral("/empty"));
    QTest::newRow("the cache folder itself")
        << cacheFolder() << int(cachefolder::Step::Nothing) << cacheFolder();
    // Nothing is created at the root: the row judges the path only and expects a folder of its own
    // below it.
    QTest::newRow("a drive's root") << "/" << int(cachefolder::Step::Take) << "/Halvex Cache";
    QTest::newRow("a user's Thumbnails")
        << base + "/photos" << int(cachefolder::Step::AskOwnFolder) << base + "/photos";
    QTest::newRow("a marked cache") << base + "/cache" << int(cachefolder::Step::Take) << base + "/cache";
    QTest::newRow("empty") << base + "/empty" << int(cachefolder::Step::Take) << base + "/empty";
    QTest::newRow("hidden entries only")
        << base + "/hidden" << int(cachefolder::Step::Take) << base + "/hidden";
}

void DialogsTest::cacheFolderJudgement()
{
    QFETCH(QString, chosen);
    QFETCH(int, step);
    QFETCH(QString, folder);
    const cachefolder::Judgement j = cachefolder::judge(chosen, cacheFolder());
    QCOMPARE(int(j.step), step);
    QCOMPARE(j.folder, folder);
    if (j.step == cachefolder::Step::AskOwnFolder)
        QCOMPARE(j.proposal, folder + QStringLiteral("/Halvex Cache"));
}

void DialogsTest::cacheFolderChange()
{
    const QString photos = path(QStringLiteral("change/photos"));
    // One picture in a Thumbnails folder without the mark is enough to make the dialog ask whether
    // it should use a folder of its own.
    writeFile(photos + QStringLiteral("/Thumbnails/mine.jpg"));
    SettingsOwners owners;
    owners.document = rig_->doc.get();
    SettingsDialog dialog(owners, nullptr);
    dialog.show();
    QString chosen = photos;
    // The hook holds a reference, so assigning to chosen later in the test changes what the next
    // click picks.
    dialog.chooseFolder = [&chosen](QWidget *, const QString &, const QString &) { return chosen; };
    QAbstractButton *change = buttonNamed(&dialog, QStringLiteral("Change…"));
    QVERIFY(change);
    const auto clickChange = [&] { change->click(); };

    // No keeps the chosen folder; Start Empty stores it, moving nothing.
    auto boxes = answerBoxes({QStringLiteral("No"), QStringLiteral("Start Empty")});
    clickChange();
    // These refer into the list that boxes holds. Once boxes is given a new list further down,
    // they must not be read any more.
    const SeenBox &ask = boxes->at(0);
    const SeenBox &move = boxes->at(1);
    QVERIFY(ask.seen && move.seen);
    QCOMPARE(ask.title, QStringLiteral("Cache Folder"));
    QVERIFY(ask.text.startsWith(photos + QStringLiteral(" already has other things in it.")));
    QVERIFY(move.text.startsWith(
        QStringLiteral("Halvex keeps its cache in %1 from its next start.").arg(photos)));
    // The change is only noted for the next start. The folder in use stays the same, which is why
    // cacheFolder() still gives the present one in the steps below.
    QCOMPARE(appSettings()->value(QStringLiteral("dataFolderPending")).toString(), photos);
    QVERIFY(!appSettings()->value(QStringLiteral("dataFolderMove")).toBool());
    QCOMPARE(dialog.cacheFolderLine->text(), photos + QStringLiteral("  (from the next start)"));

    // Yes takes a folder of its own; Move It stores the move.
    boxes = answerBoxes({QStringLiteral("Yes"), QStringLiteral("Move It")});
    clickChange();
    QVERIFY(boxes->at(1).seen);
    QCOMPARE(appSettings()->value(QStringLiteral("dataFolderPending")).toString(),
             photos + QStringLiteral("/Halvex Cache"));
    QVERIFY(appSettings()->value(QStringLiteral("dataFolderMove")).toBool());

    // A folder inside the present cache is refused; nothing changes.
    chosen = cacheFolder() + QStringLiteral("/inner");
    QDir().mkpath(chosen);
    const auto refused = answerNextBox(QStringLiteral("OK"));
    clickChange();
    QVERIFY(refused->seen);
    QVERIFY(refused->text.contains(QLatin1String("inside the cache folder")));
    QCOMPARE(appSettings()->value(QStringLiteral("dataFolderPending")).toString(),
             photos + QStringLiteral("/Halvex Cache"));

    // The cache folder itself: nothing asked, nothing changed.
    chosen = cacheFolder();
    // No answer is prepared here, so a box opening by mistake would keep the click waiting and the
    // test would not get past this line.
    clickChange();
    QCOMPARE(appSettings()->value(QStringLiteral("dataFolderPending")).toString(),
             photos + QStringLiteral("/Halvex Cache"));
}

void DialogsTest::settingsPictures()
{
    SettingsOwners owners;
    owners.document = rig_->doc.get();
    SettingsDialog dialog(owners, nullptr);
    const QString png = path(QStringLiteral("pictures/settings.png"));
    QDir().mkpath(QFileInfo(png).path());
    QVERIFY(saveSettingsPictures(dialog, png));
    // The dialog is drawn at its standard size in logical pixels, multiplied by the picture's own
    // ratio.
    QCOMPARE(QImage(png).size(), QSize(520, 640) * QImage(png).devicePixelRatio());
    SettingsDialog other(owners, nullptr);
    // saveSettingsPictures writes a second file next to the first, with "_menu" before the suffix.
    // The height is then checked against the width, so that a menu stretched far too tall is
    // noticed.
    const QImage menu(path(QStringLiteral("pictures/settings_menu.png")));
    QVERIFY(!menu.isNull());
    QVERIFY(menu.height() < menu.width() * 2);

    // The page keeps to the dialog's width: nothing to scroll sideways.
    other.show();
    QCoreApplication::processEvents();
    // A maximum of 0 means that the bar has no range at all, so no control is wider than the page.
    QCOMPARE(other.findChild<QScrollArea *>()->horizontalScrollBar()->maximum(), 0);
    other.hide();

    // Without a path the dialog runs modally until it is closed.
    const auto closed = answerNextBox(QStringLiteral("Close"));
    openSettingsDialog(owners, nullptr, QString());
    QVERIFY(closed->seen);
    QCOMPARE(closed->title, QStringLiteral("Settings"));

    // Without ".png" the menu's picture replaces the dialog's.
    const QString jpeg = path(QStringLiteral("pictures/settings.jpg"));
    QVERIFY(saveSettingsPictures(other, jpeg));
    QCOMPARE(QImage(jpeg).size(), menu.size());
}

// With no program on PATH to open a folder, the folder buttons say so in the
// window; the models folder is made first all the same.
void DialogsTest::folderButtonsSayWhenNothingOpens()
{
    QTemporaryDir nothing;
    // The old value is read when the member is initialised, which happens before the constructor's
    // body overwrites the variable. The destructor puts it back on every way out, including a
    // failed check. The temporary folder is declared first and so outlives this object.
    const struct EmptyPath {
        QByteArray was = qgetenv("PATH");
        explicit EmptyPath(const QString &folder) { qputenv("PATH", folder.toUtf8()); }
        ~EmptyPath() { qputenv("PATH", was); }
    } emptyPath(nothing.path());
    SettingsOwners owners;
    owners.document = rig_->doc.get();
    SettingsDialog dialog(owners, nullptr);
    const QString models = aitools::modelsFolderForDownloads();
    // Removed first, so that finding the folder at the end proves that the button made it.
    QDir(models).removeRecursively();
    for (const QString title :
         {QStringLiteral("Show AI Models Folder"), QStringLiteral("Show Presets Folder")}) {
        const auto seen = answerNextBox(QStringLiteral("OK"));
        buttonNamed(&dialog, title)->click();
        // The loop runs the same checks on two buttons, so the title is given as the message:
        // without it a failure would not say which button stayed silent.
        QVERIFY2(seen->seen, qPrintable(title));
        QCOMPARE(seen->title, title);
        QVERIFY2(seen->text.startsWith(QStringLiteral("No file manager could be started to show ")),
                 qPrintable(seen->text));
    }
    QVERIFY(QFileInfo(models).isDir());
}

// Builds the QApplication and then runs the class above. The include after it is needed because a
// class with Q_OBJECT is defined in this source file, and its generated code has to be compiled
// together with it.
QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
