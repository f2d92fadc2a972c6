// White-balance names, labels and identifiers, and the table of recipe parts.

#include "recipe/RecipeParts.h"
#include "recipe/WhiteBalanceNames.h"

#include <QSet>
#include <QTest>

// Checks the lookups between white-balance mode numbers and their names, labels and identifiers,
// and the table of recipe parts with the keys each part lists. The white-balance rows run both
// ways: a number gives three texts, and a name or label leads back to the number, with 0 for text
// that matches neither. The parts test fetches the table by reference, then checks its order, some
// key positions, the overlaps between parts and the keys no part may list.
class TestRecipeVocabulary : public QObject {
    Q_OBJECT

private slots:
    void whiteBalanceModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("id");
        QTest::newRow("0") << 0 << "Film reference"
                           << "Film reference"
                           << "film";
        QTest::newRow("1") << 1 << "As shot"
                           << "As shot"
                           << "as-shot";
        QTest::newRow("2") << 2 << "Daylight D55"
                           << "Daylight D55"
                           << "daylight-d55";
        // Name and label differ here and for mode 5, and both must lead back to the mode. The
        // whole text has to match: "Daylight" is 3, but "Daylight D55" is 2.
        QTest::newRow("3") << 3 << "Daylight"
                           << "Daylight D65"
                           << "daylight";
        QTest::newRow("4") << 4 << "Tungsten 3200 K"
                           << "Tungsten 3200 K"
                           << "tungsten-3200";
        QTest::newRow("5") << 5 << "Tungsten"
                           << "Tungsten 2850 K"
                           << "tungsten";
        QTest::newRow("6") << 6 << "Custom"
                           << "Custom"
                           << "custom";
        QTest::newRow("7") << 7 << "Lab, partly corrected"
                           << "Lab, partly corrected"
                           << "lab";
        // Numbers just past either end, 8 here and -1 below, get the identifier of mode 0.
        QTest::newRow("8") << 8 << ""
                           << ""
                           << "film";
        QTest::newRow("-1") << -1 << ""
                            << ""
                            << "film";
    }

    void whiteBalanceModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QFETCH(QString, label);
        QFETCH(QString, id);
        QCOMPARE(whiteBalanceName(mode), name);
        QCOMPARE(whiteBalanceLabel(mode), label);
        QCOMPARE(whiteBalanceId(mode), id);
        // Rows outside 0 to 7 cannot make the round trip, because unmatched text gives 0 and not
        // the row's number.
        if (mode >= 0 && mode <= 7) {
            // The :: is needed because the test slot of the same name hides the free function
            // inside this class.
            QCOMPARE(::whiteBalanceFromName(name), mode);
            QCOMPARE(::whiteBalanceFromName(label), mode);
        }
    }

    void whiteBalanceFromName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::newRow("label of 3") << "Daylight D65" << 3;
        QTest::newRow("label of 5") << "Tungsten 2850 K" << 5;
        // A miss gives 0, which is also the mode of "Film reference", so the result alone does not
        // tell the two apart.
        QTest::newRow("other case") << "daylight" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("lab") << "Lab, partly corrected" << 7;
        QTest::newRow("identifier is not a name") << "as-shot" << 0;
        QTest::newRow("trailing space") << "Custom " << 0;
    }

    void whiteBalanceFromName()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QCOMPARE(::whiteBalanceFromName(text), mode);
    }

    void recipeParts()
    {
        const std::vector<RecipePart> &parts = ::recipeParts();
        QCOMPARE(&parts, &::recipeParts());
        QStringList ids;
        for (const RecipePart &p : parts)
            ids << p.id;
        // Fixes the order as well as the set of ids. The extra parentheses keep the commas in the
        // braces from splitting the macro's arguments.
        QCOMPARE(ids, (QStringList{"film", "profile", "whiteBalance", "exposure", "recovery", "dehaze",
                                   "dynamicRange", "vignette", "color", "colorGrade", "colorLook", "curves",
                                   "character", "effects", "lens", "noise", "border", "output"}));
        // Returns a copy and dereferences the search result unchecked, so the id must exist. The
        // comparison above ensures that for the ids used below, as a failed QCOMPARE leaves the
        // test function.
        auto part = [&parts](const QString &id) {
            return *std::find_if(parts.begin(), parts.end(),
                                 [&id](const RecipePart &p) { return p.id == id; });
        };
        // A part may have no keys at all, so code that walks the table cannot count on a first
        // key.
        QVERIFY(part("whiteBalance").keys.isEmpty());
        const RecipePart exposure = part("exposure");
        QCOMPARE(exposure.title, QString("Exposure & Tone"));
        QCOMPARE(exposure.keys.size(), 36);
        QCOMPARE(exposure.keys.first(), QString("exposureEV"));
        // Size, first key, this position and last key together catch a key added, dropped or moved
        // past these points without listing all 36.
        QCOMPARE(exposure.keys.indexOf("digital"), 24);
        QCOMPARE(exposure.keys.last(), QString("convertNegative"));
        QCOMPARE(part("character").keys.size(), 19);
        QCOMPARE(
            part("film").description,
            QString("The film and paper or print film, light table, lab scan or slide scanner, fading, the "
                    "film's format, the camera filter and No film."));

        // The overlaps users rely on when they pick parts.
        for (const QString &key : part("colorGrade").keys)
            QVERIFY(part("color").keys.contains(key) && part("colorLook").keys.contains(key));
        for (const QString &key : part("curves").keys)
            QVERIFY(exposure.keys.contains(key));
        // Local edits and geometry are never carried by a part.
        for (const RecipePart &p : parts) {
            for (const char *never :
                 {"masks", "spots", "exposureGradients", "frameGeometry", "hdrTone", "panelsOff"})
                QVERIFY2(!p.keys.contains(never), qPrintable(p.id));
            // A set drops repeats, so the sizes match only when no key is listed twice: a, b, a
            // would give 2 against 3.
            QCOMPARE(QSet<QString>(p.keys.begin(), p.keys.end()).size(), p.keys.size());
        }
    }
};

QTEST_GUILESS_MAIN(TestRecipeVocabulary)
#include "tst_recipe_vocabulary.moc"
