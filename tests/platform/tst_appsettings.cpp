// The settings store: which runs work on a temporary copy, how the copy is
// seeded and kept private, and which old copies are cleaned away.

#include "platform/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Checks which command lines work on a temporary copy of the settings, what the copy holds, who
// can read it and when old copies go. initTestCase must come first: it redirects both the user's
// store and the temporary folder into root_ and writes the keys that later tests expect in a copy.
// The tests then either ask the settingsstore helpers directly or build a store with
// makeAppSettings and look at its file name, values and effect on disk. The copy's name depends on
// the process id, so stores made in different tests share one path.
class TestAppSettings : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void temporaryStoreChosenBy_data();
    void temporaryStoreChosenBy();
    void copySeededAndUserStoreUntouched();
    void testKeysVariableChoosesCopy();
    void ownPathRecreatedNotFollowed();
    void privateFolderRefusesForeignOrOpenFolders();
    void staleCopiesOlderThanOneDayRemoved();

private:
    QString userStoreFile() const;
    // Holds the user's store and the temporary folder for the whole run, and deletes them with the
    // test object.
    QTemporaryDir root_;
};

void TestAppSettings::initTestCase()
{
    QVERIFY(root_.isValid());
    QCoreApplication::setApplicationName(QStringLiteral("Halvex"));
    // Both stores live in the test's own folders, never in the tester's.
    QDir(root_.path()).mkpath(QStringLiteral("config"));
    QDir(root_.path()).mkpath(QStringLiteral("tmp"));
    // The path applies to QSettings objects made afterwards, so it has to be set before the first
    // one below.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       root_.filePath(QStringLiteral("config")));
    // Qt takes its temporary folder from this variable on Unix, so the copies land inside root_ as
    // well.
    qputenv("TMPDIR", QFile::encodeName(root_.filePath(QStringLiteral("tmp"))));
    // A value left in the tester's environment would make plain runs use a copy too, and the check
    // for the user's own store would fail.
    qunsetenv("HALVEX_TEST_KEYS");

    QSettings user(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvex"),
                   QStringLiteral("Halvex"));
    user.setValue(QStringLiteral("lastFile"), QStringLiteral("/photos/A.dng"));
    user.setValue(QStringLiteral("help/marks"), true);
    user.setValue(QStringLiteral("export/quality"), 92);
    // Writes the file now, because a later test reads its bytes directly.
    user.sync();
}

// Asks QSettings for the path instead of building it, so the result follows the folder set in
// initTestCase.
QString TestAppSettings::userStoreFile() const
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halvex"),
                     QStringLiteral("Halvex"))
        .fileName();
}

void TestAppSettings::temporaryStoreChosenBy_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("temporary");

    const QStringList options = {
        "--screenshot",         "--export",      "--export-lut",     "--save-loupe",
        "--save-settings",      "--denoise-dng", "--superscale-dng", "--orvik-collections",
        "--save-export-dialog", "--save-splash", "--export-batch",   "--hdr-merge"};
    for (const QString &option : options)
        QTest::newRow(qPrintable(option)) << QStringList{"/bin/halvex", option, "value"} << true;

    // The name is compared up to the equals sign.
    QTest::newRow("option=value") << QStringList{"/bin/halvex", "--export=out.jpg"} << true;
    QTest::newRow("after a file") << QStringList{"/bin/halvex", "a.dng", "--save-splash"} << true;
    QTest::newRow("no options") << QStringList{"/bin/halvex", "a.dng"} << false;
    QTest::newRow("fetch-model") << QStringList{"/bin/halvex", "--fetch-model", "denoise"} << false;
    QTest::newRow("bench and recipe")
        << QStringList{"/bin/halvex", "--bench", "3", "--recipe", "r.json"} << false;
    // Names must match in case and in full, so neither this row nor the longer name below counts
    // as --export.
    QTest::newRow("other case") << QStringList{"/bin/halvex", "--Export", "x"} << false;
    QTest::newRow("longer name") << QStringList{"/bin/halvex", "--exporter"} << false;
    // The search does not know which options take a value: an argument that reads --export counts
    // even where it stands as the value of --size.
    QTest::newRow("value only") << QStringList{"/bin/halvex", "--size", "--export"} << true;
}

void TestAppSettings::temporaryStoreChosenBy()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, temporary);
    QCOMPARE(settingsstore::argumentsAskForTemporaryStore(arguments), temporary);
}

void TestAppSettings::copySeededAndUserStoreUntouched()
{
    const QByteArray userBefore = [this] {
        QFile file(userStoreFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // If the file could not be read, both readings might be empty and the comparison at the end
    // would prove nothing.
    QVERIFY(!userBefore.isEmpty());

    const std::unique_ptr<AppSettings> store = makeAppSettings({"/bin/halvex", "--export=out.jpg", "a.dng"});
    const QString expected =
        QDir(settingsstore::temporaryFolder())
            .filePath(settingsstore::temporaryFileName(QCoreApplication::applicationPid()));
    // The path is built from the folder and this process's id, so programs running side by side do
    // not share a copy.
    QCOMPARE(store->fileName(), expected);
    QVERIFY(store->fileName().startsWith(root_.filePath(QStringLiteral("tmp"))));

    // Seeded with every key of the user's store, grouped ones too.
    QCOMPARE(store->value(QStringLiteral("lastFile")).toString(), QStringLiteral("/photos/A.dng"));
    QCOMPARE(store->value(QStringLiteral("help/marks")).toBool(), true);
    QCOMPARE(store->value(QStringLiteral("export/quality")).toInt(), 92);

    // A write lands in the copy's file at once, and only there.
    store->setValue(QStringLiteral("lastFile"), QStringLiteral("/photos/B.dng"));
    // A separate QSettings object opens the copy by its path and as an INI file, which also fixes
    // the format it is kept in.
    QCOMPARE(QSettings(expected, QSettings::IniFormat).value(QStringLiteral("lastFile")).toString(),
             QStringLiteral("/photos/B.dng"));
    QFile user(userStoreFile());
    QVERIFY(user.open(QIODevice::ReadOnly));
    // Comparing the raw bytes catches any rewrite of the user's file, not just a changed lastFile.
    QCOMPARE(user.readAll(), userBefore);

    // Nobody else can read the copy of the user's settings.
    struct stat folder {};
    QCOMPARE(::stat(QFile::encodeName(settingsstore::temporaryFolder()).constData(), &folder), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 lets the owner in and
    // nobody else.
    QCOMPARE(folder.st_mode & 0777, 0700u);

    // A run without those options works on the user's store.
    const std::unique_ptr<AppSettings> native = makeAppSettings({"/bin/halvex", "--fetch-model", "x"});
    QCOMPARE(native->fileName(), userStoreFile());
}

void TestAppSettings::testKeysVariableChoosesCopy()
{
    qputenv("HALVEX_TEST_KEYS", "");
    // The arguments hold none of the options, so the variable alone leads to the copy.
    const std::unique_ptr<AppSettings> store = makeAppSettings({"/bin/halvex"});
    // Removed before the checks, since a failing QVERIFY returns at once and would leave the
    // variable set for the tests after it.
    qunsetenv("HALVEX_TEST_KEYS");
    QVERIFY(store->fileName() != userStoreFile());
    QVERIFY(store->fileName().startsWith(settingsstore::temporaryFolder()));
}

void TestAppSettings::ownPathRecreatedNotFollowed()
{
    // A link planted at this process's own path must not redirect the copy.
    const QString victim = root_.filePath(QStringLiteral("victim.txt"));
    {
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    const QString own = QDir(settingsstore::temporaryFolder())
                            .filePath(settingsstore::temporaryFileName(QCoreApplication::applicationPid()));
    // An earlier test may have left a copy at this path, and QFile::link does not replace an
    // existing file.
    QFile::remove(own);
    QVERIFY(QFile::link(victim, own));

    const std::unique_ptr<AppSettings> store = makeAppSettings({"/bin/halvex", "--save-splash", "s.png"});
    // If the link were still in place, this write would go through it and change the victim's
    // file.
    store->setValue(QStringLiteral("x"), 1);

    // The path must now be a file of its own; the victim's unchanged content below shows that it
    // was not opened through the link either.
    QVERIFY(!QFileInfo(own).isSymLink());
    QFile file(victim);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

void TestAppSettings::privateFolderRefusesForeignOrOpenFolders()
{
    // The folder name carries the effective user id, so users who share a temporary folder get
    // different names.
    const QString uidName = QStringLiteral("halvex-%1").arg(::geteuid());

    // A link of our name pointing elsewhere is not used.
    QTemporaryDir linked;
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path(), QDir(linked.path()).filePath(uidName)));
    // The answer must be a usable folder, neither empty nor a link, and neither the link's path
    // nor the place it points to.
    const QString fallback = settingsstore::privateFolderIn(linked.path());
    QVERIFY(!fallback.isEmpty());
    QVERIFY(!QFileInfo(fallback).isSymLink());
    QVERIFY(!fallback.startsWith(elsewhere.path()));
    QVERIFY(fallback != QDir(linked.path()).filePath(uidName));

    // A folder of ours that others could enter is closed first.
    QTemporaryDir open;
    const QString ours = QDir(open.path()).filePath(uidName);
    QVERIFY(QDir().mkpath(ours));
    // chmod sets the mode exactly, whereas the mode given by mkpath depends on the tester's umask.
    QVERIFY(::chmod(QFile::encodeName(ours).constData(), 0755) == 0);
    // Unlike the link, a real folder of the same user is kept and used under its own name, with
    // its mode narrowed from 0755 to 0700.
    QCOMPARE(settingsstore::privateFolderIn(open.path()), ours);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(ours).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0700u);
}

void TestAppSettings::staleCopiesOlderThanOneDayRemoved()
{
    QTemporaryDir folder;
    // The same moment goes to the planted files and to the clean-up, so the one-second difference
    // at the limit does not depend on how long the test takes.
    const QDateTime now = QDateTime::currentDateTime();
    const auto plant = [&](const QString &name, qint64 secondsAgo) {
        QFile file(QDir(folder.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The time is set through the open file. Nothing is written to it, so closing it does not
        // move the time again.
        QVERIFY(file.setFileTime(now.addSecs(-secondsAgo), QFileDevice::FileModificationTime));
    };
    // Exactly 86 400 seconds is one day and the file stays; one second more and it goes.
    plant(QStringLiteral("halvex-test-settings-100.ini"), 86400);
    plant(QStringLiteral("halvex-test-settings-101.ini"), 86401);
    plant(QStringLiteral("halvex-test-settings-102.ini"), 10 * 86400);
    plant(QStringLiteral("halvex-test-settings-103.ini"), 5);
    // Ten days old, but with another prefix, and the next one has another ending: a file needs
    // both parts of the name to be removed.
    plant(QStringLiteral("other-settings-104.ini"), 10 * 86400);
    plant(QStringLiteral("halvex-test-settings-105.conf"), 10 * 86400);

    settingsstore::removeStaleCopies(folder.path(), now);

    // Sorting by name gives a fixed order to compare with, whatever order the file system lists.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left, (QStringList{"halvex-test-settings-100.ini", "halvex-test-settings-103.ini",
                                "halvex-test-settings-105.conf", "other-settings-104.ini"}));
}

QTEST_GUILESS_MAIN(TestAppSettings)
#include "tst_appsettings.moc"
