// Under a German locale the C library reads "1.5" as 1 and prints "1,5"; the
// program keeps numbers in the C form once its application object exists.

#include "app/ProcessLocale.h"

#include <QApplication>
#include <QTest>

#include <clocale>
#include <cstdio>
#include <cstdlib>

class TestLocale : public QObject {
    Q_OBJECT

private slots:
    void numbersStayC()
    {
        // The application object took the locale from the environment.
        const QByteArray numeric = std::setlocale(LC_NUMERIC, nullptr);
        if (!numeric.startsWith("de_DE"))
            QSKIP("the de_DE.UTF-8 locale is not installed here");
        QCOMPARE(std::strtod("1.5", nullptr), 1.0); // the trap is real

        keepNumbersInCLocale();

        QCOMPARE(std::strtod("1.5", nullptr), 1.5);
        char printed[16];
        std::snprintf(printed, sizeof printed, "%.2f", 2.25);
        QCOMPARE(QByteArray(printed), QByteArray("2.25"));
        // The rest of the locale (messages, collation) stays the user's.
        QVERIFY(QByteArray(std::setlocale(LC_COLLATE, nullptr)).startsWith("de_DE"));
    }
};

QTEST_MAIN(TestLocale)
#include "tst_locale.moc"
