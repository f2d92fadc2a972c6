// Where the metadata writer finds ExifTool: with none beside the program, the
// copy in the catalog program's tools folder comes before the one on PATH,
// and only when it is a trusted executable.

#include "library/IsolatedFolders.h"
#include "library/MetadataWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtTest>

namespace {

void plantProgram(const QString &file, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile script(file);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\nexit 0\n");
    script.close();
    QFile::setPermissions(file, permissions);
}

constexpr QFileDevice::Permissions runnable =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

} // namespace

class ExifToolLookupTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders;

private slots:
    void catalogProgramsCopyComesBeforePath()
    {
        QVERIFY(!QFileInfo::exists(QCoreApplication::applicationDirPath() + "/tools/exiftool"));
        const QString onPath = QStandardPaths::findExecutable("exiftool");
        QCOMPARE(metadata::findExifTool(), onPath);

        const QString orvikFolder = folders.path() + "/xdg-data/Programs/ORVIK";
        plantProgram(orvikFolder + "/ORVIK.exe", runnable);
        const QString withOrvik = orvikFolder + "/tools/exiftool";
        plantProgram(withOrvik, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(metadata::findExifTool(), onPath); // not executable: passed over
        QFile::setPermissions(withOrvik, runnable);
        QCOMPARE(metadata::findExifTool(), withOrvik);
        QVERIFY(metadata::hasExifTool());
    }
};

QTEST_GUILESS_MAIN(ExifToolLookupTest)
#include "tst_exiftoollookup.moc"
