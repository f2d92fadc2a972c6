// Where the Open dialog starts: the folder asked for when it exists, else the
// nearest folder above it that does, else home; never a missing name that
// the dialog would type in as a file name.

#include "ui/StartFolder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class StartFolderTest : public QObject {
    Q_OBJECT
private slots:
    void nearestExisting()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("Photos/2024")));
        const QDir r(root.path());
        const struct {
            QString asked;
            QString expected;
        } cases[] = {
            {r.filePath("Photos/2024"), r.filePath("Photos/2024")},
            {r.filePath("Photos/2024/"), r.filePath("Photos/2024")},
            {r.filePath("Pictures"), root.path()},
            {r.filePath("Photos/gone/deeper"), r.filePath("Photos")},
            {QString(), QDir::homePath()},
        };
        for (const auto &c : cases)
            QCOMPARE(startfolder::nearestExisting(c.asked), c.expected);
        // A file in the way is no folder to start in.
        QFile file(r.filePath("Photos/notes.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(startfolder::nearestExisting(r.filePath("Photos/notes.txt")), r.filePath("Photos"));
    }
};

QTEST_MAIN(StartFolderTest)
#include "tst_startfolder.moc"
