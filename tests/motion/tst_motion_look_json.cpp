// The video look's defaults, its JSON form and the operations on it.
#include "film/FilmPack.h"
#include "motion/MotionLook.h"

#include <QJsonArray>
#include <QtTest>

// Checks how a MotionLook is stored as JSON and which values it takes where the JSON is partial or
// malformed. The tests build a look or a JSON text, pass it through motionLookToJson and
// motionLookFromJson, and compare the fields. Two further tests cover operations on a look:
// carrying it over to a new clip, and working out its halation tint for a black-and-white print.
// Each test builds its own looks, so they share no state and can run in any order.
class TestMotionLookJson : public QObject {
    Q_OBJECT

    static MotionLook read(const char *json)
    {
        // Text that does not parse, or whose top level is not an object, becomes an empty object
        // here. A typing error in a test's JSON therefore reads as the default look instead of
        // raising an error.
        return motionLookFromJson(QJsonDocument::fromJson(json).object());
    }

private slots:
    void defaults()
    {
        const MotionLook look = defaultMotionLook();
        QCOMPARE(look.recipe.filmStock, std::string("kodak_portra_800"));
        QCOMPARE(look.recipe.printStock, std::string("kodak_portra_endura"));
        QVERIFY(!look.effects.bloom.enabled);
        QCOMPARE(look.effects.halation.threshold, 83.0);
        QCOMPARE(look.display, 3);
        QCOMPARE(look.version, 2);
        QVERIFY(!look.format);
        // An empty object must equal the whole default look, so this also covers the fields not
        // listed above.
        QCOMPARE(motionLookFromJson({}), look);
    }

    void roundTrip()
    {
        // The values set here differ from the defaults, so a field lost on the way would show in
        // the comparison. The fractions are exact in binary, which lets the doubles compare equal.
        MotionLook look;
        look.recipe.exposureEV = -1.25;
        look.recipe.autoExposure = false;
        look.effects.glow.enabled = true;
        look.effects.halation.tint = {0.5, 0.25, 0.125};
        look.levels = LevelsFull;
        look.matrix = MatrixBT601;
        look.format = 9;
        look.codec = HEVC10;
        look.display = 1;
        const QJsonObject json = motionLookToJson(look);
        // Enumerated fields are stored by display name, not by number: format 9 is written as this
        // text.
        QCOMPARE(json["input"].toObject()["format"].toString(),
                 QString::fromUtf8("Sony S-Log3 \xc2\xb7 S-Gamut3"));
        QCOMPARE(json["export"].toObject()["codec"].toString(), QStringLiteral("HEVC 10-bit"));
        QCOMPARE(json["version"].toInt(), 2);
        // The manual exposure survives because the JSON carries version 2; see
        // versionResetsAutoExposure.
        QCOMPARE(motionLookFromJson(json), look);
        // Linear output survives a round trip.
        look.display = 2;
        QCOMPARE(motionLookToJson(look)["export"].toObject()["display"].toString(), QStringLiteral("Linear"));
        QCOMPARE(motionLookFromJson(motionLookToJson(look)).display, 2);
        // An unset format leaves its key out altogether.
        QVERIFY(!motionLookToJson(MotionLook{})["input"].toObject().contains("format"));
    }

    void lenientReading_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("film");
        QTest::addColumn<bool>("bloom");
        QTest::addColumn<int>("codec");
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("format");
        QTest::newRow("recipe a string")
            << QByteArray(R"({"recipe": "x"})") << "kodak_portra_800" << false << 0 << 0 << false;
        QTest::newRow("recipe an array")
            << QByteArray(R"({"recipe": [1]})") << "kodak_portra_800" << false << 0 << 0 << false;
        // A recipe object that is present but empty gives kodak_portra_400, while a missing or
        // wrongly typed one gives the default look's kodak_portra_800.
        QTest::newRow("recipe empty")
            << QByteArray(R"({"recipe": {}})") << "kodak_portra_400" << false << 0 << 0 << false;
        // The same split holds for effects: an empty object turns bloom on, though the default
        // look has it off.
        QTest::newRow("effects empty")
            << QByteArray(R"({"effects": {}})") << "kodak_portra_800" << true << 0 << 0 << false;
        // Names are matched with their case, so this one is not recognised and the codec stays 0.
        QTest::newRow("codec in other case") << QByteArray(R"({"export": {"codec": "hevc 10-bit"}})")
                                             << "kodak_portra_800" << false << 0 << 0 << false;
        QTest::newRow("levels by text")
            << QByteArray(R"({"input": {"levels": "Video range", "format": "Canon Log 3"}})")
            << "kodak_portra_800" << false << 0 << 1 << true;
        // Unrecognised text leaves the format unset and not at 0, which is a format of its own.
        QTest::newRow("unknown texts")
            << QByteArray(R"({"input": {"levels": "video range", "format": "C-Log3"}})") << "kodak_portra_800"
            << false << 0 << 0 << false;
        QTest::newRow("input not an object")
            << QByteArray(R"({"input": 3})") << "kodak_portra_800" << false << 0 << 0 << false;
    }
    void lenientReading()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, film);
        QFETCH(bool, bloom);
        QFETCH(int, codec);
        QFETCH(int, levels);
        QFETCH(bool, format);
        const MotionLook look = read(json.constData());
        QCOMPARE(QString::fromStdString(look.recipe.filmStock), film);
        QCOMPARE(look.effects.bloom.enabled, bloom);
        QCOMPARE(look.codec, codec);
        QCOMPARE(look.levels, levels);
        // Compares whether a format is set, not which one.
        QCOMPARE(bool(look.format), format);
    }

    void versionResetsAutoExposure()
    {
        const char *manual = R"({"recipe": {"autoExposure": false, "filmStock": "a"}, "version": %1})";
        QVERIFY(!read(QByteArray(manual).replace("%1", "2").constData()).recipe.autoExposure);
        // A manual exposure is kept for the number 2 alone. An older number, a newer one and the
        // string "2" all switch automatic exposure back on, and the look then reports version 2.
        for (const char *v : {"1", "3", "\"2\""}) {
            const MotionLook look = read(QByteArray(manual).replace("%1", v).constData());
            QVERIFY2(look.recipe.autoExposure, v);
            QCOMPARE(look.version, 2);
        }
        // A missing version is treated like a wrong one.
        QVERIFY(read(R"({"recipe": {"autoExposure": false}})").recipe.autoExposure);
    }

    void forNewClip()
    {
        MotionLook look;
        look.recipe.filmStock = "kodak_gold_200";
        look.recipe.exposureEV = 1.5;
        look.recipe.autoExposure = false;
        look.recipe.shadows = 20;
        look.recipe.grainAmount = 0.5;
        look.effects.glow.enabled = true;
        look.format = 4;
        look.codec = HEVC10;
        // Exposure and shadows go back to 0 and the argument becomes the grade, while stocks,
        // grain, effects and codec carry over. The format is cleared because it describes the old
        // clip's footage.
        const MotionLook next = look.forNewClip(95);
        QCOMPARE(next.recipe.exposureEV, 0.0);
        QVERIFY(next.recipe.autoExposure);
        QCOMPARE(next.recipe.shadows, 0.0);
        QCOMPARE(next.recipe.grade, 95.0);
        QCOMPARE(next.recipe.grainAmount, 0.5);
        QCOMPARE(next.recipe.filmStock, look.recipe.filmStock);
        QCOMPARE(next.recipe.printStock, look.recipe.printStock);
        QCOMPARE(next.effects, look.effects);
        QCOMPARE(next.codec, HEVC10);
        QVERIFY(!next.format);
    }

    void monochromeHalation()
    {
        // The test needs the film packs in a folder beside its binary.
        const QString packs = QCoreApplication::applicationDirPath() + "/packs";
        FilmPack pack(packs);
        // A colour film printed on black-and-white paper.
        QString colourFilm, bwPaper;
        // The isEmpty() check keeps the first match, so later stocks do not replace it.
        for (const auto &info : pack.filming)
            if (colourFilm.isEmpty() && info.channelModel != "bw" && info.type == "negative" &&
                info.support != "paper")
                colourFilm = info.stock;
        for (const auto &info : pack.printing)
            if (bwPaper.isEmpty() && info.channelModel == "bw")
                bwPaper = info.stock;
        QVERIFY(!colourFilm.isEmpty() && !bwPaper.isEmpty());
        MotionLook look;
        look.recipe.filmStock = colourFilm.toStdString();
        look.recipe.printStock = bwPaper.toStdString();
        look.effects.halation.tint = {1.0, 0.5, 0.0};
        // BT.709 luminance of the tint (1, 0.5, 0): 0.2126 + 0.3576 = 0.5702. Blue is 0, so its
        // term is left out.
        const double luma = 0.2126 + 0.7152 * 0.5;
        const GlowLook grey = renderEffects(look, pack);
        QCOMPARE(grey.halation.tint.r, luma);
        QCOMPARE(grey.halation.tint.b, luma);
        // With the film scanned, the paper no longer matters and the tint comes back in colour.
        look.recipe.scanFilm = true;
        QCOMPARE(renderEffects(look, pack).halation.tint, look.effects.halation.tint);
        look.recipe.filmStock = "no_such_stock";
        look.recipe.scanFilm.reset();
        // An unknown film stock does not count as monochrome, even with the black-and-white paper
        // still selected.
        QVERIFY(!look.isMonochrome(pack));
    }
};

QTEST_GUILESS_MAIN(TestMotionLookJson)
#include "tst_motion_look_json.moc"
