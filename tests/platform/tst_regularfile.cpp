// Opening files others may have put in the way: only a regular file opens,
// and nothing by the name (a FIFO with no writer above all) makes the open
// wait.
#include "platform/RegularFile.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestRegularFile : public QObject {
    Q_OBJECT

private slots:
    void onlyRegularFilesOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("expected");
        QTest::newRow("regular") << "plain.json" << int(regularfile::Opened::Yes);
        QTest::newRow("missing") << "none.json" << int(regularfile::Opened::Missing);
        QTest::newRow("fifo") << "fifo.json" << int(regularfile::Opened::NotRegular);
        QTest::newRow("folder") << "folder.json" << int(regularfile::Opened::NotRegular);
        QTest::newRow("device") << "/dev/null" << int(regularfile::Opened::NotRegular);
    }
    void onlyRegularFilesOpen()
    {
        QFETCH(QString, name);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QFile plain(dir.filePath("plain.json"));
        QVERIFY(plain.open(QIODevice::WriteOnly) && plain.write("{}") == 2);
        plain.close();
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo.json")).constData(), 0600), 0);
        QVERIFY(QDir().mkpath(dir.filePath("folder.json")));

        QFile file(name.startsWith('/') ? name : dir.filePath(name));
        QCOMPARE(int(regularfile::openForReading(file)), expected);
        QCOMPARE(file.isOpen(), expected == int(regularfile::Opened::Yes));
        if (file.isOpen())
            QCOMPARE(file.readAll(), QByteArray("{}")); // reads as a plain open does
    }
};

QTEST_GUILESS_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
