// Which files count as movies: by suffix, in any case, and only the suffix.

#include "motion/MovieFiles.h"

#include <QTest>

// Checks which paths count as movies and that the file dialog's filter offers the same thirteen
// suffixes. Both work on text alone, so the paths need not exist.
class TestMovieFiles : public QObject {
    Q_OBJECT

private slots:
    void movieBySuffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("movie");
        for (const char *suffix :
             {"mov", "mp4", "m4v", "mxf", "mkv", "avi", "mts", "m2ts", "mpg", "mpeg", "3gp", "webm", "insv"})
            QTest::newRow(suffix) << QStringLiteral("/clips/a.%1").arg(QLatin1String(suffix)) << true;
        QTest::newRow("upper case") << QStringLiteral("/clips/A.MOV") << true;
        // What follows the last dot decides, in any mix of case.
        QTest::newRow("last suffix counts") << QStringLiteral("/clips/a.tar.WebM") << true;
        QTest::newRow("raw") << QStringLiteral("/p/a.dng") << false;
        QTest::newRow("sound") << QStringLiteral("/p/a.m4a") << false;
        // The name equals a suffix but has no dot, so it does not count.
        QTest::newRow("no suffix") << QStringLiteral("/p/mov") << false;
        // A dot in a folder's name is ignored, because the file itself is a .jpg.
        QTest::newRow("movie folder") << QStringLiteral("/p/trip.mov/a.jpg") << false;
        QTest::newRow("empty") << QString() << false;
    }

    void movieBySuffix()
    {
        QFETCH(QString, path);
        QFETCH(bool, movie);
        QCOMPARE(isMovieFile(path), movie);
    }

    void filterListsTheSuffixes()
    {
        // The whole string is compared, so the order of the suffixes matters too; Qt separates
        // filters with ";;".
        QCOMPARE(movieFileFilter(),
                 QStringLiteral("Movies (*.mov *.mp4 *.m4v *.mxf *.mkv *.avi *.mts *.m2ts *.mpg "
                                "*.mpeg *.3gp *.webm *.insv);;All files (*)"));
    }
};

QTEST_GUILESS_MAIN(TestMovieFiles)
#include "tst_moviefiles.moc"
