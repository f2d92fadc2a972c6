// Folder listing: picture files only, subfolders bounded in depth, no
// dot-folders or links, stopped by a folder change; natural order with a
// fixed order for names that differ only in case.
#include "IsolatedFolders.h"
#include "library/FolderListing.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace thumbs;

namespace {

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
}

QStringList names(const QStringList &paths, const QString &folder)
{
    QStringList out;
    for (const QString &p : paths)
        out << QDir(folder).relativeFilePath(p);
    return out;
}

} // namespace

class ListingTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders_;

private slots:
    void ownPicturesInNaturalOrder()
    {
        const QString d = folders_.path() + "/own";
        for (const char *name : {"IMG_10.jpg", "img_3.JPG", "IMG_2.nef", "a.jpg", "A.jpg", "notes.txt",
                                 ".hidden.jpg", ".~quillon-save-IMG_2.nef"})
            touch(d + "/" + name);
        QDir().mkpath(d + "/sub.jpg");
        QStringList list = listPictures(d);
        naturalSort(list, d);
        QCOMPARE(names(list, d), (QStringList{"A.jpg", "a.jpg", "IMG_2.nef", "img_3.JPG", "IMG_10.jpg"}));
        // The tie stays the same whatever order the listing gave.
        std::reverse(list.begin(), list.end());
        naturalSort(list, d);
        QCOMPARE(names(list, d).mid(0, 2), (QStringList{"A.jpg", "a.jpg"}));
    }

    void subfoldersBounded()
    {
        const QString d = folders_.path() + "/deep";
        QString level = d;
        for (int i = 1; i <= 14; ++i) {
            level += QString("/l%1").arg(i);
            touch(level + QString("/p%1.jpg").arg(i));
        }
        touch(d + "/.dot/hidden.jpg");
        QVERIFY(QFile::link(d, d + "/l1/loop"));
        std::atomic<int> generation{1};
        QStringList out;
        listSubfolderPictures(d, 0, out, generation, 1);
        QStringList found;
        for (const QString &p : out)
            found << QFileInfo(p).fileName();
        // Depth 0 reads l1 and its pictures; depth 12 still lists l13's.
        QCOMPARE(found.size(), 13);
        QVERIFY(found.contains("p13.jpg"));
        QVERIFY(!found.contains("p14.jpg"));
        QVERIFY(!found.contains("hidden.jpg"));

        out.clear();
        generation = 2; // the folder changed: nothing more is listed
        listSubfolderPictures(d, 0, out, generation, 1);
        QVERIFY(out.isEmpty());
    }
};

QTEST_MAIN(ListingTest)
#include "tst_listing.moc"
