// The Look's JSON forms: white-balance names, the other mode, compact text.
#include "RecipeTestUtil.h"

#include "recipe/LookJson.h"

// Checks the conversions between a Look and its JSON: object form, history form and compact bytes.
// Tables feed the white-balance and byte-parsing tests, pairing each input with its expected
// result, while the other tests build Looks by hand and compare them after a trip through the
// writer and reader. The compact text is held to a stricter standard: it must match, byte for
// byte, what QJsonDocument writes for the same tree. No state is shared between tests.
class TestLookJson : public QObject {
    Q_OBJECT
private slots:
    void whiteBalanceByName_data();
    void whiteBalanceByName();
    void numbersAreTakenOnlyAsNumbers();
    void roundTrips();
    void compactTextIsTheDocumentsBytes();
    void fromBytes_data();
    void fromBytes();
};

void TestLookJson::whiteBalanceByName_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("written");
    QTest::newRow("film reference") << QByteArray(R"("Film reference")") << 0 << "Film reference";
    QTest::newRow("as shot") << QByteArray(R"("As shot")") << 1 << "As shot";
    QTest::newRow("D55") << QByteArray(R"("Daylight D55")") << 2 << "Daylight D55";
    QTest::newRow("daylight") << QByteArray(R"("Daylight")") << 3 << "Daylight";
    // A label can be accepted on reading without being what is written: "Daylight D65" gives mode
    // 3, which goes back out as "Daylight". This is why the expected text has its own column.
    QTest::newRow("daylight label") << QByteArray(R"("Daylight D65")") << 3 << "Daylight";
    QTest::newRow("tungsten 3200") << QByteArray(R"("Tungsten 3200 K")") << 4 << "Tungsten 3200 K";
    QTest::newRow("tungsten label") << QByteArray(R"("Tungsten 2850 K")") << 5 << "Tungsten";
    QTest::newRow("custom") << QByteArray(R"("Custom")") << 6 << "Custom";
    QTest::newRow("lab") << QByteArray(R"("Lab, partly corrected")") << 7 << "Lab, partly corrected";
    // Names match by exact case, and whatever is not recognised falls back to mode 0 instead of
    // failing the read.
    QTest::newRow("other case") << QByteArray(R"("daylight")") << 0 << "Film reference";
    QTest::newRow("unknown") << QByteArray(R"("Cloudy")") << 0 << "Film reference";
    QTest::newRow("number") << QByteArray("3") << 0 << "Film reference";
}

void TestLookJson::whiteBalanceByName()
{
    QFETCH(QByteArray, value);
    QFETCH(int, mode);
    QFETCH(QString, written);
    // The value is spliced in as raw JSON, so string rows carry their own quotes. The "number" row
    // becomes {"whiteBalance": 3} and must read as mode 0, not 3.
    const Look look = lookFromJson(jsonObject("{\"whiteBalance\": " + value + "}"));
    QCOMPARE(look.whiteBalance, mode);
    QCOMPARE(lookToJson(look).value("whiteBalance").toString(), written);
}

void TestLookJson::numbersAreTakenOnlyAsNumbers()
{
    QCOMPARE(lookFromJson(QJsonObject{}), Look{});
    // Each key here holds the wrong JSON type, and each must leave its field at the default.
    const Look look = lookFromJson(jsonObject(R"({"customTemperature": "6000", "customTint": null,
                                                  "otherMode": "x", "recipe": [1]})"));
    QCOMPARE(look, Look{});
    const Look set = lookFromJson(jsonObject(R"({"customTemperature": 6500, "customTint": -12})"));
    QCOMPARE(set.customTemperature, 6500.0);
    QCOMPARE(set.customTint, -12.0);

    // A mode outside the table is written as an empty name and reads as 0.
    Look odd;
    odd.whiteBalance = 9;
    QCOMPARE(lookToJson(odd).value("whiteBalance").toString(), QString());
    QCOMPARE(lookFromJson(lookToJson(odd)).whiteBalance, 0);
}

void TestLookJson::roundTrips()
{
    Look look;
    look.recipe.exposureEV = 0.7;
    look.recipe.noFilm = true;
    look.whiteBalance = 6;
    look.customTemperature = 3200;
    look.customTint = 8;
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. The exact match
    // also fails if a key is added to the plain form.
    QCOMPARE(lookToJson(look).keys(),
             (QStringList{"customTemperature", "customTint", "recipe", "whiteBalance"}));
    QCOMPARE(lookFromJson(lookToJson(look)), look);

    Look other;
    other.recipe.grade = 90;
    // The other mode is kept as serialised bytes, not as a nested Look. The checks below look for
    // the line breaks and spaces that indented JSON would have.
    look.otherMode = lookToBytes(other);
    QVERIFY(!look.otherMode.contains('\n') && !look.otherMode.contains("\": ") &&
            !look.otherMode.contains(", \""));
    // The plain form drops the other mode; the history form keeps it.
    QVERIFY(!lookToJson(look).contains("otherMode"));
    QVERIFY(lookFromJson(lookToJson(look)).otherMode.isEmpty());
    const Look back = lookFromJson(lookToHistoryJson(look));
    QCOMPARE(back, look);
    QCOMPARE(lookFromBytes(back.otherMode), std::optional<Look>(other));

    // Bytes that hold no object give an empty object in the history form.
    Look broken;
    broken.otherMode = "not json";
    QCOMPARE(lookToHistoryJson(broken).value("otherMode").toObject(), QJsonObject{});
}

// The text written mask by mask is the same bytes as the whole tree written
// at once: with no mask, with masks holding strokes and texts that look like
// the writer's own marks, beside an edits file's keys and another mode.
void TestLookJson::compactTextIsTheDocumentsBytes()
{
    Look look;
    look.recipe.exposureEV = 0.25;
    QCOMPARE(lookToCompactText(look), QJsonDocument(lookToJson(look)).toJson(QJsonDocument::Compact));
    for (int m = 0; m < 3; ++m) {
        LocalMask mask;
        // The hex escape ends before "masks" because m is not a hex digit; a following letter from
        // a to f would be absorbed into it.
        mask.id = m == 1 ? "[\"\x01masks 0\"]" : "M" + std::to_string(m);
        mask.shape = LocalMask::Brush;
        mask.stops = m * 0.5;
        for (int s = 0; s < 4; ++s)
            mask.strokes.push_back({{{0.1 * s, 0.2}, {0.3, 0.1 * m}}, 0.01 * (s + 1)});
        look.recipe.masks.push_back(mask);
    }
    look.recipe.panelsOff = {"masks", "[\"\x01masks\"]"};
    QCOMPARE(lookToCompactText(look), QJsonDocument(lookToJson(look)).toJson(QJsonDocument::Compact));
    QCOMPARE(lookToBytes(look), QJsonDocument(lookToJson(look)).toJson(QJsonDocument::Compact));
    // Sorted, these keys fall before, among and after the Look's own: "app" comes first,
    // "otherMode" sits between "customTint" and "recipe", and "zeta" ends the object. The nested
    // Look brings a second set of masks into the same text.
    const QJsonObject more{{"app", "Halvex"}, {"otherMode", lookToJson(look)}, {"zeta", 1}};
    QJsonObject whole = lookToJson(look);
    for (auto it = more.begin(); it != more.end(); ++it)
        whole.insert(it.key(), it.value());
    QCOMPARE(lookToCompactText(look, more), QJsonDocument(whole).toJson(QJsonDocument::Compact));
}

void TestLookJson::fromBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hasLook");
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("array") << QByteArray("[]") << false;
    QTest::newRow("not JSON") << QByteArray("recipe") << false;
    // A "recipe" key is not enough: its value must be an object, though an empty one will do.
    QTest::newRow("recipe text") << QByteArray(R"({"recipe": "x"})") << false;
    QTest::newRow("empty recipe") << QByteArray(R"({"recipe": {}})") << true;
}

void TestLookJson::fromBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hasLook);
    const std::optional<Look> look = lookFromBytes(bytes);
    QCOMPARE(look.has_value(), hasLook);
    if (look)
        QCOMPARE(*look, lookFromJson(QJsonObject{}));
}

// Runs the tests under QCoreApplication, so no display is needed. The moc include below supplies
// the meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestLookJson)
#include "tst_look_json.moc"
