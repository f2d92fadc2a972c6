// The translation of the catalog program's smart collections into SQL: the
// exact text and bound values of each form, and the pictures each condition
// finds in the test catalog.
#include "CatalogFixture.h"
#include "library/collections/CatalogSql.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace collections;

namespace {

// Checks the translation at three levels: the builder's pieces, rule trees, and whole
// specifications. A table row gives the JSON, the expected SQL, the bound values in placeholder
// order and the photos found; the slot translates with a new SqlBuilder, compares text and binds,
// then runs the condition through ids() on the catalog that initTestCase opens read-only. The
// builder collects binds and the reason for a refusal as it goes, so a condition to be run gets a
// builder of its own. Two results must be kept apart: empty SQL sets no constraint, while no SQL
// at all is a refusal. Malformed test JSON stops the run.
QJsonObject json(const char *text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text);
    return doc.object();
}

// Builds a single rule node. Value2 goes in only if it is not null, and the default is a null
// string, so a rule with one value has no such key, while an empty second value could still be
// given.
QJsonObject rule(const QString &field, const QString &op, const QString &value, const QString &value2 = {})
{
    QJsonObject o{{"Field", field}, {"Op", op}, {"Value", value}};
    if (!value2.isNull())
        o.insert("Value2", value2);
    return o;
}

} // namespace

class TestCatalogSql : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Opened once and shared by ids() and fuzzedTrees. It is read-only, so the slots cannot
    // disturb each other's results.
    QSqlDatabase db;

    // The ids of the fixture's photos that meet the condition.
    QList<int> ids(const QString &condition, const QVariantList &binds)
    {
        // The condition must name its columns through the alias p. The fixed order by id lets the
        // result be compared with a plain list.
        QSqlQuery query(db);
        if (!query.prepare("SELECT p.id FROM photos p WHERE " + condition + " ORDER BY p.id"))
            qWarning() << query.lastError().text();
        // Binds by position, so the list has to follow the order of the question marks.
        for (const QVariant &v : binds)
            query.addBindValue(v);
        if (!query.exec()) {
            qWarning() << condition << query.lastError().text();
            // No photo has this id. An empty list would let broken SQL pass in a row that expects
            // no photos.
            return {-1};
        }
        QList<int> out;
        while (query.next())
            out << query.value(0).toInt();
        return out;
    }

    // Both ends are included: range(1, 17, {8, 9}) gives 15 ids. The test catalog's photos have
    // the ids 1 to 17.
    static QList<int> range(int from, int to, QList<int> without = {})
    {
        QList<int> out;
        for (int i = from; i <= to; ++i)
            if (!without.contains(i))
                out << i;
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("catalog.db");
        QVERIFY(fixture::makeCatalog(path));
        db = QSqlDatabase::addDatabase("QSQLITE", "fixture");
        db.setDatabaseName(path);
        // Options take effect when the connection opens, so they have to be set before open().
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        QVERIFY(db.open());
    }

    void builderPieces()
    {
        // Percent, underscore and backslash each get a backslash, so user text matches as it is
        // written. SQLite's LIKE has no escape character by default, which is why the clause below
        // goes with the pattern.
        QCOMPARE(likeEscape("50%_off\\"), QString("50\\%\\_off\\\\"));
        QCOMPARE(escapeClause(), QString(" ESCAPE '\\'"));

        SqlBuilder b;
        // Trailing backslashes are cut and a single one is added before the percent sign. The
        // pattern thus ends at a folder boundary, and C:\Photos2 does not match.
        QCOMPARE(b.pathUnder("C:\\Photos\\\\"), QString("p.path LIKE ? ESCAPE '\\'"));
        QCOMPARE(b.binds, QVariantList{"C:\\\\Photos\\\\%"});
        SqlBuilder d;
        // C:\Photos has 9 characters and the separator is the 10th, so the file's part starts at
        // 11, as substr counts from 1. No further backslash in that part means no deeper folder.
        QCOMPARE(d.pathDirectlyIn("C:\\Photos"),
                 QString("(p.path LIKE ? ESCAPE '\\' AND instr(substr(p.path, 11), '\\') = 0)"));
        QCOMPARE(d.binds, QVariantList{"C:\\\\Photos\\\\%"});

        SqlBuilder k;
        // The second argument asks for photos without keywords. With no paths and false there is
        // nothing to ask, and 1=1 keeps the text valid inside a larger condition.
        QCOMPARE(k.keywordsCondition({}, false), QString("1=1"));
        QCOMPARE(k.keywordsCondition({}, true),
                 QString("(NOT EXISTS (SELECT 1 FROM photo_keywords pk WHERE pk.photo_id = p.id))"));
        QVERIFY(k.binds.isEmpty());
        // A path takes two binds, itself and everything below it. The bar before the percent sign
        // keeps Places|Francex from counting as a part of Places|France.
        QCOMPARE(
            k.keywordsCondition({"Places|France", "People"}, false),
            QString("(p.id IN (SELECT pk.photo_id FROM photo_keywords pk JOIN keywords k ON k.id = "
                    "pk.keyword_id WHERE (k.path = ? OR k.path LIKE ? ESCAPE '\\') OR (k.path = ? OR k.path "
                    "LIKE ? ESCAPE '\\')))"));
        QCOMPARE(k.binds, (QVariantList{"Places|France", "Places|France|%", "People", "People|%"}));
        SqlBuilder fresh;
        const QString both = fresh.keywordsCondition({"Places|France", "People"}, false);
        QCOMPARE(ids(both, fresh.binds), (QList<int>{1, 2, 6}));

        // Spaces around the name and its case do not matter here; the result is the number that
        // stands in the kind column.
        QCOMPARE(kindCode(" jpg "), 2);
        QCOMPARE(kindCode("DNG"), 0);
        QCOMPARE(kindCode("heic"), 5);
        QCOMPARE(kindCode(""), 8);
        // "EQ" comes out as >= here. Equality in a numeric rule is written as a BETWEEN instead,
        // as the "rating eq" row shows.
        QCOMPARE(sqlOperator("EQ"), QString(">="));
        QCOMPARE(sqlOperator("ge"), QString(">="));
        QCOMPARE(sqlOperator("ne"), QString("<>"));
        QCOMPARE(sqlOperator("le"), QString("<="));
        // The margin makes up for rounding in stored numbers: 0.05 for aperture, 0.0005 for
        // rating, and none for this shutter range. The pair is compared exactly, so the expected
        // values are written as sums and not as rounded decimals.
        QCOMPARE(numericRange("aperture", 2.8, 2.8), std::make_pair(2.8 - 0.05, 2.8 + 0.05));
        QCOMPARE(numericRange("shutter", 0.5, 1.0), std::make_pair(0.5, 1.0));
        QCOMPARE(numericRange("rating", 3, 3), std::make_pair(3 - 0.0005, 3 + 0.0005));
        // Splits at the bars, trims each level, drops the empty one and joins the rest again.
        QCOMPARE(normaliseKeywordPath("  Places | Europe||France  "), QString("Places|Europe|France"));
    }

    void fieldColumns()
    {
        // Keywords are stored in a table of their own, so the field has a class but neither a
        // column nor a facet expression.
        const auto keyword = fieldColumn("keyword");
        QVERIFY(keyword);
        QCOMPARE(keyword->fieldClass, FieldClass::Keyword);
        QVERIFY(keyword->column.isEmpty() && keyword->facet.isEmpty());
        // EXIF orientations 5 to 8 turn the picture by a quarter, so the displayed width is the
        // stored height.
        QCOMPARE(fieldColumn("width")->column,
                 QString("(CASE WHEN p.orientation IN (5,6,7,8) THEN p.height ELSE p.width END)"));
        // Groups sizes in steps of 10 MB: 25 MB is 26214400 bytes, the whole-number division by
        // 10485760 gives 2, and times 10 that is 20.
        QCOMPARE(fieldColumn("filesize")->facet, QString("CAST(p.file_size/10485760 AS INTEGER)*10"));
        // Names must match exactly: another case, a trailing space or a name without a column
        // gives no result.
        QVERIFY(!fieldColumn("Camera"));
        QVERIFY(!fieldColumn("anytext"));
        QVERIFY(!fieldColumn("rating "));
        // For these fields the name is also the column's name, so a renamed column in the catalog
        // would need an entry of its own.
        for (const char *name : {"filename",      "ext",         "camera",          "make",
                                 "lens",          "client",      "status",          "film",
                                 "title",         "event",       "caption",         "alt_text",
                                 "creator",       "copyright",   "country",         "state",
                                 "city",          "sublocation", "location_status", "location_access",
                                 "location_notes"}) {
            const auto info = fieldColumn(name);
            QVERIFY2(info, name);
            QCOMPARE(info->fieldClass, FieldClass::Text);
            QCOMPARE(info->column, QString("p.") + name);
            QVERIFY(info->facet.isEmpty());
        }
        // Every field's column is valid SQL on the catalog's photos.
        for (const char *name :
             {"folder",   "drive",    "filesize", "sidecar",  "added",  "viewed",   "date",      "focal",
              "focal35",  "aperture", "ev",       "width",    "height", "longedge", "shortedge", "mp",
              "lredited", "pending",  "hasgps",   "year",     "month",  "shutter",  "iso",       "rating",
              "label",    "missing",  "flash",    "conflict", "kind",   "category", "people",    "pets"}) {
            const auto info = fieldColumn(name);
            QVERIFY2(info, name);
            // The added 1=1 makes the condition true for every photo, so valid SQL finds all 17.
            // SQL that fails gives the one id -1, and the size is then 1.
            QVERIFY2(ids("(" + info->column + ") IS NULL OR 1=1", {}).size() == 17, name);
            if (!info->facet.isEmpty())
                QVERIFY2(ids("(" + info->facet + ") IS NULL OR 1=1", {}).size() == 17, name);
        }
    }

    void rules_data()
    {
        QTest::addColumn<QJsonObject>("node");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<QList<int>>("found");

        // The value is text in the rule but is bound as a number, so it is compared by size and
        // not as text.
        QTest::newRow("rating ge") << rule("rating", "ge", "4") << "(p.rating) >= ?" << QVariantList{4.0}
                                   << QList<int>{1, 3, 11, 12};
        // Equality becomes a narrow range, 3 minus and plus 0.0005, so a stored value that is a
        // little off still counts.
        QTest::newRow("rating eq") << rule("rating", "eq", "3") << "(p.rating) BETWEEN ? AND ?"
                                   << QVariantList{2.9995, 3.0005} << QList<int>{2};
        // A photo without a rating is not found: NOT of a NULL comparison is NULL again. Of the
        // nine rated photos, all but photo 2 remain.
        QTest::newRow("rating ne") << rule("rating", "ne", "3") << "NOT ((p.rating) BETWEEN ? AND ?)"
                                   << QVariantList{2.9995, 3.0005} << QList<int>{1, 3, 4, 5, 6, 7, 11, 12};
        // 2.6 becomes 3 before the margin is taken off, which gives 2.9995. Photo 2, rated 3, is
        // therefore the lowest one found.
        QTest::newRow("rating between rounds the first")
            << rule("rating", "between", "2.6", "4") << "(p.rating) BETWEEN ? AND ?"
            << QVariantList{2.9995, 4.0005} << QList<int>{2, 3, 12};
        // The bounds are put in order first, then widened to about 2.75 and 4.05. Unsorted,
        // BETWEEN would find nothing.
        QTest::newRow("aperture between reversed")
            << rule("aperture", "between", "4", "2.8") << "(p.aperture) BETWEEN ? AND ?"
            << QVariantList{2.8 - 0.05, 4.0 + 0.05} << QList<int>{1, 2, 3, 12, 13};
        // A value that cannot be read drops the rule: the SQL is empty, which means no constraint
        // and not a refusal.
        QTest::newRow("number not a number")
            << rule("iso", "gt", "lots") << "" << QVariantList{} << QList<int>{};
        // The user's percent sign and underscore are escaped, while the two outer percent signs
        // are the builder's own wildcards.
        QTest::newRow("camera contains escapes")
            << rule("camera", "contains", "50%_off") << "(p.camera) LIKE ? ESCAPE '\\'"
            << QVariantList{"%50\\%\\_off%"} << QList<int>{6};
        // Spaces around the value are trimmed, and NOCASE lets nikon Z6 find the stored name in
        // another case.
        QTest::newRow("camera is any case")
            << rule("camera", "is", " nikon Z6 ") << "(p.camera) = ? COLLATE NOCASE"
            << QVariantList{"nikon Z6"} << QList<int>{1, 3, 7, 11};
        // NULL <> 'Apple' is NULL and would drop photos without a camera, so the IS NULL part
        // brings them in: 15 of 17 remain.
        QTest::newRow("camera isnot keeps NULL")
            << rule("camera", "isnot", "Apple") << "((p.camera) IS NULL OR (p.camera) <> ? COLLATE NOCASE)"
            << QVariantList{"Apple"} << range(1, 17, {8, 9});
        // Splits at commas, trims the items and drops the empty ones, which leaves two items and
        // so two placeholders.
        QTest::newRow("camera anyof")
            << rule("camera", "anyof", "Sony A7, apple ,,") << "(p.camera) COLLATE NOCASE IN (?,?)"
            << QVariantList{"Sony A7", "apple"} << QList<int>{4, 8, 9};
        // With no item left the rule is dropped, since an empty list would find no photo at all.
        QTest::newRow("anyof without items")
            << rule("camera", "anyof", " , ,") << "" << QVariantList{} << QList<int>{};
        QTest::newRow("camera empty value")
            << rule("camera", "is", "  ") << "" << QVariantList{} << QList<int>{};
        // This operator needs no value, unlike the row above, and it takes NULL and an empty
        // string as the same.
        QTest::newRow("camera empty")
            << rule("camera", "empty", "") << "((p.camera) IS NULL OR (p.camera) = '')" << QVariantList{}
            << QList<int>{5, 10, 14, 15, 16, 17};
        // The stored time is cut off first. As text, 2024-03-15T10:00 sorts after 2024-03-15, so
        // photo 3, taken on that day, would otherwise count as later.
        QTest::newRow("date after") << rule("date", "after", "2024-03-15")
                                    << "substr((p.date_taken), 1, 10) > ?" << QVariantList{"2024-03-15"}
                                    << QList<int>{6, 7, 8, 9, 11, 12, 13};
        // A bound is compared over its own length: the month 2024-01 with 7 characters, the day
        // with 10. Both ends are included, so photo 3 of 15 March is found.
        QTest::newRow("date between")
            << rule("date", "between", "2024-01", "2024-03-15")
            << "(substr((p.date_taken), 1, 7) >= ? AND substr((p.date_taken), 1, 10) <= ?)"
            << QVariantList{"2024-01", "2024-03-15"} << QList<int>{1, 2, 3};
        // Unreadable text falls back to 30 days instead of dropping the rule. No photo is found
        // because none in the test catalog was added that recently.
        QTest::newRow("date lastdays not a number")
            << rule("added", "lastdays", "soon")
            << "(p.added_at) >= strftime('%Y-%m-%dT%H:%M:%S', 'now', 'localtime', ?)"
            << QVariantList{"-30 days"} << QList<int>{};
        // Takes five characters from the sixth on, so 2024-03-15 gives 03-15 and the year does not
        // matter.
        QTest::newRow("date monthday")
            << rule("date", "monthday", "03-15") << "substr((p.date_taken), 6, 5) = ?"
            << QVariantList{"03-15"} << QList<int>{3};
        // The comparison respects case, so the value is first brought to the stored spelling, RED
        // to Red.
        QTest::newRow("label is") << rule("label", "is", "RED") << "p.label = ?" << QVariantList{"Red"}
                                  << QList<int>{1};
        // The name is turned into a number by the code itself, so it can stand in the SQL text
        // without a bind.
        QTest::newRow("kind is name")
            << rule("kind", "is", "jpg") << "p.kind = 2" << QVariantList{} << QList<int>{3};
        // Digits are taken as the code itself. Photo 17 is the one that drops out.
        QTest::newRow("kind isnot number")
            << rule("kind", "isnot", "9") << "p.kind <> 9" << QVariantList{} << range(1, 16);
        // Path and value are both wrapped in bars, so whole levels are matched at any depth:
        // Places|France|Paris is found, Places|Francex is not.
        QTest::newRow("keyword has whole levels") << rule("keyword", "has", "Places | France")
                                                  << "p.id IN (SELECT pk.photo_id FROM photo_keywords pk "
                                                     "WHERE pk.keyword_id IN (SELECT id FROM keywords "
                                                     "k WHERE ('|' || k.path || '|') LIKE ? ESCAPE '\\'))"
                                                  << QVariantList{"%|Places|France|%"} << QList<int>{1, 2};
        // In contrast to "has", this looks for the text anywhere in the path, also in the middle
        // of a level.
        QTest::newRow("keyword contains escapes") << rule("keyword", "contains", "50%_")
                                                  << "p.id IN (SELECT pk.photo_id FROM photo_keywords pk "
                                                     "WHERE pk.keyword_id IN (SELECT id FROM keywords "
                                                     "k WHERE k.path LIKE ? ESCAPE '\\'))"
                                                  << QVariantList{"%50\\%\\_%"} << QList<int>{7};
        // Names are stored one to a line, so list and value are wrapped in line feeds and Ann
        // Leeson does not match. The double space in the value is reduced to one.
        QTest::newRow("people has one line")
            << rule("people", "has", "Ann  Lee") << "(char(10) || (p.people) || char(10)) LIKE ? ESCAPE '\\'"
            << QVariantList{"%\nAnn Lee\n%"} << QList<int>{2};
        // The field is already a yes-or-no expression; COALESCE turns a NULL into no. The rule
        // needs no value.
        QTest::newRow("hasgps true without value")
            << rule("hasgps", "true", "") << "COALESCE(((p.gps_lat IS NOT NULL)),0) <> 0" << QVariantList{}
            << QList<int>{1, 3, 4, 6, 7, 8};
        // "in" covers subfolders too: photo 13 lies in D:\Pics\sub.
        QTest::newRow("folder in") << rule("folder", "in", "D:\\Pics\\") << "p.path LIKE ? ESCAPE '\\'"
                                   << QVariantList{"D:\\\\Pics\\\\%"} << QList<int>{12, 13};
        QTest::newRow("folder in is not a prefix match")
            << rule("folder", "in", "C:\\Photos") << "p.path LIKE ? ESCAPE '\\'"
            << QVariantList{"C:\\\\Photos\\\\%"} << range(1, 17, {12, 13, 15});
        // All three special characters meet in one path: backslashes, percent sign and underscore
        // are doubled or escaped, and the last percent sign is the wildcard.
        QTest::newRow("folder in escapes")
            << rule("folder", "in", "C:\\Photos\\50%_off") << "p.path LIKE ? ESCAPE '\\'"
            << QVariantList{"C:\\\\Photos\\\\50\\%\\_off\\\\%"} << QList<int>{14};
        // Compares the photo's own folder row, so photo 13 in the subfolder is not found. The
        // trailing backslash is cut to match the stored form.
        QTest::newRow("folder exact")
            << rule("folder", "exact", "D:\\Pics\\")
            << "((SELECT path FROM folders WHERE id=p.folder_id)) = ? COLLATE NOCASE"
            << QVariantList{"D:\\Pics"} << QList<int>{12};
        // Category levels are divided by slashes. The pattern ends in a slash and percent sign, so
        // Travel/Asiatic would not match.
        QTest::newRow("category under")
            << rule("category", "under", "Travel/Asia") << "(p.category = ? OR p.category LIKE ? ESCAPE '\\')"
            << QVariantList{"Travel/Asia", "Travel/Asia/%"} << QList<int>{2, 3};
        // Needs its own NULL part, as NOT of a NULL comparison would leave out the photos without
        // a category.
        QTest::newRow("category isnot")
            << rule("category", "isnot", "Travel/Asia")
            << "(p.category IS NULL OR NOT (p.category = ? OR p.category LIKE ? ESCAPE '\\'))"
            << QVariantList{"Travel/Asia", "Travel/Asia/%"} << range(1, 17, {2, 3});
        // The field is in megabytes. The .0 in the divisor forces a division with decimals, so
        // 25.5 MB counts as more than 25.
        QTest::newRow("filesize gt") << rule("filesize", "gt", "25") << "((p.file_size/1048576.0)) > ?"
                                     << QVariantList{25.0} << QList<int>{2, 4, 9, 12, 13};
        // A picture turned by a quarter is compared by its stored height.
        QTest::newRow("width is as displayed")
            << rule("width", "gt", "5000")
            << "((CASE WHEN p.orientation IN (5,6,7,8) THEN p.height ELSE p.width END)) > ?"
            << QVariantList{5000.0} << QList<int>{1, 2, 6, 12, 13};
        // "before" has no meaning for a label, so the rule is dropped like one with an unreadable
        // value.
        QTest::newRow("unknown operator")
            << rule("label", "before", "Red") << "" << QVariantList{} << QList<int>{};
        // Unrated photos are not found: NULL OR false is NULL, and so is its negation. Without the
        // four rated 4 or more and the png, photos 2, 4, 6 and 7 remain.
        QTest::newRow("group none")
            << json(R"({"IsGroup":true,"Match":"none","Children":[{"Field":"rating","Op":"ge","Value":"4"},
                       {"Field":"kind","Op":"is","Value":"png"}]})")
            << "NOT ((p.rating) >= ? OR p.kind = 4)" << QVariantList{4.0} << QList<int>{2, 4, 6, 7};
        // The kind is written into the text, so the label is the only bind.
        QTest::newRow("group any")
            << json(R"({"IsGroup":true,"Match":"any","Children":[{"Field":"kind","Op":"is","Value":"png"},
                       {"Field":"label","Op":"is","Value":"blue"}]})")
            << "(p.kind = 4 OR p.label = ?)" << QVariantList{"Blue"} << QList<int>{2, 5};
        // The number 7, the rule without a value and the empty group add nothing. They must not
        // leave a stray operator or empty brackets behind.
        QTest::newRow("group of one, others without constraint")
            << json(R"({"IsGroup":true,"Children":[{"Field":"kind","Op":"is","Value":"png"}, 7,
                       {"Field":"camera","Op":"is"}, {"IsGroup":true,"Children":[]}]})")
            << "(p.kind = 4)" << QVariantList{} << QList<int>{5};
        // The four placeholders read from left to right as camera, category, category pattern and
        // date. The inner brackets keep the date joined to the whole "any" group and not just to
        // its last part.
        QTest::newRow("nested groups bind in placeholder order")
            << json(R"({"IsGroup":true,"Match":"all","Children":[
                       {"IsGroup":true,"Match":"any","Children":[{"Field":"camera","Op":"is","Value":"Canon R5"},
                         {"Field":"category","Op":"under","Value":"People"}]},
                       {"Field":"date","Op":"before","Value":"2024-04-02"}]})")
            << "(((p.camera) = ? COLLATE NOCASE OR (p.category = ? OR p.category LIKE ? ESCAPE '\\')) AND "
               "(p.date_taken) < ?)"
            << QVariantList{"Canon R5", "People", "People/%", "2024-04-02"} << QList<int>{2, 7};
    }

    void rules()
    {
        QFETCH(QJsonObject, node);
        QFETCH(QString, sql);
        QFETCH(QVariantList, binds);
        QFETCH(QList<int>, found);
        SqlBuilder b;
        // The result has to be present even if its text is empty; a missing result would mean that
        // the rule cannot be translated.
        const std::optional<QString> out = ruleGroupSql(b, node);
        QVERIFY(out);
        QVERIFY(!b.catalogOnly);
        QCOMPARE(*out, sql);
        QCOMPARE(b.binds, binds);
        // Empty SQL cannot be run, as WHERE would have no condition after it, so the found column
        // means nothing in those rows.
        if (!sql.isEmpty())
            QCOMPARE(ids(sql, binds), found);
    }

    void catalogOnlyRules()
    {
        SqlBuilder b;
        // A rule on its own that cannot be translated leaves no SQL to return; the flag and the
        // reason tell why.
        QVERIFY(!ruleGroupSql(b, rule("anytext", "contains", "x")));
        QVERIFY(b.catalogOnly);
        QCOMPARE(b.reason, QString("a rule on all text"));

        SqlBuilder g;
        // Inside a group the rules on mood and Rating are skipped and the camera rule is still
        // translated. This SQL finds more than the group means, so a caller has to look at
        // catalogOnly before using it. Rating fails because field names respect case.
        const auto out =
            ruleGroupSql(g, json(R"({"IsGroup":true,"Children":[{"Field":"mood","Op":"is","Value":"y"},
            {"Field":"camera","Op":"is","Value":"X"},{"Field":"Rating","Op":"ge","Value":"1"}]})"));
        QCOMPARE(out.value_or("none"), QString("((p.camera) = ? COLLATE NOCASE)"));
        QVERIFY(g.catalogOnly);
        QCOMPARE(g.reason, QString("a rule on Rating")); // the last such rule met
        QCOMPARE(g.binds, QVariantList{"X"});
    }

    void description()
    {
        // The parts come in the order source, rating, advanced rules. The rule without a field is
        // left out, and the text does not show that the group matches any of its rules.
        QCOMPARE(
            describeRules(json(R"({"Source":{"Kind":"folder","Path":"D:\\Pics"},"Rating":3,"RatingOp":"le",
            "Advanced":{"IsGroup":true,"Match":"any","Children":[{"Field":"camera","Op":"is","Value":"X"},
            {"Op":"is","Value":"Y"}]}})")),
            QString("in D:\\Pics, rating at most 3, camera is X"));
        // Qt reads a JSON number with decimals as 0 when asked for an integer. Without an operator
        // the rating is a lower limit.
        QCOMPARE(describeRules(json(R"({"Rating":2.5})")), QString("rating at least 0"));
        QCOMPARE(describeRules({}), QString());
    }

    void specifications_data()
    {
        QTest::addColumn<QJsonObject>("spec");
        QTest::addColumn<QString>("sql"); // empty: only the catalog program can search it
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<QList<int>>("found");
        QTest::addColumn<QString>("reason");

        // A missing SimilarTo is not the same as a null one: without the explicit null the
        // specification counts as a search by words or AI.
        QTest::newRow("empty object")
            << QJsonObject() << "" << QVariantList{} << QList<int>{} << "it searches for words or by AI";
        // 1=1 is the start to which each filter is joined with AND, so a specification without
        // filters is still a valid condition.
        QTest::newRow("only SimilarTo null")
            << json(R"({"SimilarTo":null})") << "1=1" << QVariantList{} << range(1, 17) << "";
        // Pinned pictures refuse the specification even though SimilarTo is null.
        QTest::newRow("pinned pictures")
            << json(R"({"SimilarTo":null,"PinnedIds":[4]})") << "" << QVariantList{} << QList<int>{}
            << "it searches for words or by AI";
        // Blank text and an empty list do not count as a search, so nothing is refused.
        QTest::newRow("blank words") << json(R"({"SimilarTo":null,"Text":"  ","AiText":"","PinnedIds":[]})")
                                     << "1=1" << QVariantList{} << range(1, 17) << "";
        // An empty path drops the source and does not turn into a pattern for the root.
        QTest::newRow("folder without path")
            << json(R"({"SimilarTo":null,"Source":{"Kind":"folder","Path":""}})") << "1=1" << QVariantList{}
            << range(1, 17) << "";
        // Needs Recursive to be false; without that key, the folder and root sources below take in
        // subfolders.
        QTest::newRow("folder directly in")
            << json(R"({"SimilarTo":null,"Source":{"Kind":"folder","Path":"C:\\Photos","Recursive":false}})")
            << "1=1 AND (p.path LIKE ? ESCAPE '\\' AND instr(substr(p.path, 11), '\\') = 0)"
            << QVariantList{"C:\\\\Photos\\\\%"} << QList<int>{1, 2, 3, 4, 5, 9, 10, 11, 16, 17} << "";
        // The folders are joined with OR, and the brackets keep that apart from the AND before
        // them.
        QTest::newRow("folders")
            << json(
                   R"({"SimilarTo":null,"Source":{"Kind":"folders","Paths":["D:\\Pics","C:\\Photos\\Trips"]}})")
            << "1=1 AND (p.path LIKE ? ESCAPE '\\' OR p.path LIKE ? ESCAPE '\\')"
            << QVariantList{"D:\\\\Pics\\\\%", "C:\\\\Photos\\\\Trips\\\\%"} << QList<int>{6, 7, 8, 12, 13}
            << "";
        // The root's id is enough when subfolders count, so the path, which does not fit this
        // root, changes nothing.
        QTest::newRow("root recursive ignores path")
            << json(R"({"SimilarTo":null,"Source":{"Kind":"root","Id":2,"Path":"C:\\x"}})")
            << "1=1 AND p.root_id = 2" << QVariantList{} << QList<int>{12, 13} << "";
        // The decimals of the id are cut, 2.9 to 2. D:\Pics has 7 characters, so with the
        // separator the file's part starts at 9. Photo 13 in the subfolder drops out.
        QTest::newRow("root directly in")
            << json(
                   R"({"SimilarTo":null,"Source":{"Kind":"root","Id":2.9,"Path":"D:\\Pics","Recursive":false}})")
            << "1=1 AND (p.root_id = 2 AND (p.path LIKE ? ESCAPE '\\' AND instr(substr(p.path, 9), '\\') = "
               "0))"
            << QVariantList{"D:\\\\Pics\\\\%"} << QList<int>{12} << "";
        // The same text as keywordsCondition gives for a single path.
        QTest::newRow("keyword source")
            << json(R"({"SimilarTo":null,"Source":{"Kind":"keyword","Path":"Places|France"}})")
            << "1=1 AND (p.id IN (SELECT pk.photo_id FROM photo_keywords pk JOIN keywords k ON k.id = "
               "pk.keyword_id WHERE (k.path = ? OR k.path LIKE ? ESCAPE '\\')))"
            << QVariantList{"Places|France", "Places|France|%"} << QList<int>{1, 2} << "";
        QTest::newRow("category source")
            << json(R"({"SimilarTo":null,"Source":{"Kind":"category","Path":"People/Family"}})")
            << "1=1 AND (p.category = ? OR p.category LIKE ? ESCAPE '\\')"
            << QVariantList{"People/Family", "People/Family/%"} << QList<int>{7, 8} << "";
        // A category source without a path means the photos that have no category, unlike a folder
        // source without one, which sets no constraint.
        QTest::newRow("category source empty")
            << json(R"({"SimilarTo":null,"Source":{"Kind":"category"}})") << "1=1 AND p.category IS NULL"
            << QVariantList{} << range(1, 17, {1, 2, 3, 6, 7, 8}) << "";
        QTest::newRow("special missing")
            << json(R"({"SimilarTo":null,"Source":{"Kind":"special","Path":"missing"}})")
            << "1=1 AND p.missing = 1" << QVariantList{} << QList<int>{11} << "";
        // A list that has no SQL form refuses the specification, and the reason quotes its name.
        QTest::newRow("special unknown")
            << json(R"({"SimilarTo":null,"Source":{"Kind":"special","Path":"Stars"}})") << ""
            << QVariantList{} << QList<int>{} << "it starts from ORVIK's \"Stars\" list";
        // Two things here would refuse: the words and the source. The source's reason is the one
        // reported.
        QTest::newRow("another collection source wins over words")
            << json(R"({"Text":"beach","Source":{"Kind":"collection","Path":"x"}})") << "" << QVariantList{}
            << QList<int>{} << "it starts from another collection";
        // The rating is written as a whole number without a margin or a bind. Unrated photos are
        // left out, as NULL <= 3 is not true.
        QTest::newRow("rating le") << json(R"({"SimilarTo":null,"Rating":3,"RatingOp":"le"})")
                                   << "1=1 AND p.rating <= 3" << QVariantList{} << QList<int>{2, 4, 5, 6, 7}
                                   << "";
        QTest::newRow("rating without op")
            << json(R"({"SimilarTo":null,"Rating":3})") << "1=1 AND p.rating >= 3" << QVariantList{}
            << QList<int>{1, 2, 3, 11, 12} << "";
        // "None" becomes IS NULL and moves to the front, wherever it stands in the list. The other
        // labels are bound in their own order.
        QTest::newRow("labels none first") << json(R"({"SimilarTo":null,"Labels":["Red","None","Blue"]})")
                                           << "1=1 AND (p.label IS NULL OR p.label IN (?,?))"
                                           << QVariantList{"Red", "Blue"} << range(1, 17, {4, 6, 12}) << "";
        // The unknown name is dropped and the known one still filters.
        QTest::newRow("kinds") << json(R"({"SimilarTo":null,"Kinds":["raw","scroll"]})")
                               << "1=1 AND p.kind IN (1)" << QVariantList{}
                               << QList<int>{1, 2, 6, 7, 10, 11, 12, 13, 14, 15} << "";
        // If no known kind is left, the filter falls away; an empty IN list would find nothing.
        QTest::newRow("unknown kinds only") << json(R"({"SimilarTo":null,"Kinds":["scroll"]})") << "1=1"
                                            << QVariantList{} << range(1, 17) << "";
        // Labels come before kinds in the text, and the case of the kind names does not matter.
        QTest::newRow("labels and kinds")
            << json(R"({"SimilarTo":null,"Labels":["None","Red"],"Kinds":["RAW","JPEG"]})")
            << "1=1 AND (p.label IS NULL OR p.label IN (?)) AND p.kind IN (1,2)" << QVariantList{"Red"}
            << QList<int>{1, 3, 7, 10, 11, 13, 14, 15} << "";
        // Leaving this filter out would find too many photos, so the whole specification is
        // refused.
        QTest::newRow("facet unknown field")
            << json(R"({"SimilarTo":null,"Facets":[{"Field":"mood","Values":["happy"]}]})") << ""
            << QVariantList{} << QList<int>{} << "it filters by mood";
        // Without values the same unknown field filters nothing, so there is no reason to refuse.
        QTest::newRow("facet unknown field without values")
            << json(R"({"SimilarTo":null,"Facets":[{"Field":"mood","Values":[]}]})") << "1=1"
            << QVariantList{} << range(1, 17) << "";
        // A null among the values stands for photos that have none. With no other value there is
        // no IN part.
        QTest::newRow("facet only none")
            << json(R"({"SimilarTo":null,"Facets":[{"Field":"camera","Values":[null]}]})")
            << "1=1 AND ((p.camera) IS NULL)" << QVariantList{} << QList<int>{5, 10, 14, 15, 16, 17} << "";
        // The rounded number is compared as text, so 2.8 from the JSON is bound as "2.8" and tiny
        // differences in the stored number do not count.
        QTest::newRow("facet grouped values")
            << json(R"({"SimilarTo":null,"Facets":[{"Field":"aperture","Values":[2.8]}]})")
            << "1=1 AND (CAST((ROUND(p.aperture,1)) AS TEXT) IN (?))" << QVariantList{"2.8"}
            << QList<int>{1, 3, 12} << "";
        // The null adds the photos without keywords through the second argument of
        // keywordsCondition, joined with OR.
        QTest::newRow("facet keywords or none")
            << json(R"({"SimilarTo":null,"Facets":[{"Field":"keyword","Values":["Places|France",null]}]})")
            << "1=1 AND (p.id IN (SELECT pk.photo_id FROM photo_keywords pk JOIN keywords k ON k.id = "
               "pk.keyword_id WHERE (k.path = ? OR k.path LIKE ? ESCAPE '\\')) OR NOT EXISTS (SELECT 1 FROM "
               "photo_keywords pk WHERE pk.photo_id = p.id))"
            << QVariantList{"Places|France", "Places|France|%"} << range(1, 17, {3, 6, 7}) << "";
        // Spaces in the name are trimmed and reduced as in the people rule. Here the null covers
        // an empty list as well as NULL.
        QTest::newRow("facet list")
            << json(R"({"SimilarTo":null,"Facets":[{"Field":"people","Values":[" Lee   Kim ", null]}]})")
            << "1=1 AND ((char(10) || (p.people) || char(10)) LIKE ? ESCAPE '\\' OR ((p.people) IS NULL OR "
               "(p.people) = ''))"
            << QVariantList{"%\nLee Kim\n%"} << range(1, 17, {2, 6}) << "";
        // The height value is a string and not a number, so its bound is left out; the width is
        // written into the text.
        QTest::newRow("width bound")
            << json(
                   R"({"SimilarTo":null,"WidthOp":"gt","WidthValue":4000,"HeightOp":"lt","HeightValue":"9"})")
            << "1=1 AND (CASE WHEN p.orientation IN (5,6,7,8) THEN p.height ELSE p.width END) > 4000"
            << QVariantList{} << QList<int>{1, 2, 6, 12, 13} << "";
        // Advanced rules come last, so their binds follow those of the filters before them.
        // SQLite's LIKE ignores the case of ASCII letters, so nikon finds the stored name.
        QTest::newRow("advanced added")
            << json(R"({"SimilarTo":null,"Rating":1,"Advanced":{"IsGroup":true,"Children":[
                       {"Field":"camera","Op":"starts","Value":"nikon"}]}})")
            << "1=1 AND p.rating >= 1 AND ((p.camera) LIKE ? ESCAPE '\\')" << QVariantList{"nikon%"}
            << QList<int>{1, 3, 7, 11} << "";
        // The refusal passes up from the rule tree with the rule's own reason.
        QTest::newRow("advanced catalog only")
            << json(R"({"SimilarTo":null,"Advanced":{"IsGroup":true,"Children":[
                       {"Field":"anytext","Op":"contains","Value":"x"}]}})")
            << "" << QVariantList{} << QList<int>{} << "a rule on all text";
    }

    void specifications()
    {
        QFETCH(QJsonObject, spec);
        QFETCH(QString, sql);
        QFETCH(QVariantList, binds);
        QFETCH(QList<int>, found);
        QFETCH(QString, reason);
        SqlBuilder b;
        const std::optional<QString> out = smartCollectionSql(b, spec);
        // An empty sql column stands for an expected refusal here. There is then no condition to
        // compare or run, just the reason.
        if (sql.isEmpty()) {
            QVERIFY(!out);
            QCOMPARE(b.reason, reason);
            return;
        }
        // Shows the reason in the failure message, since a refusal that was not expected is best
        // explained by it.
        QVERIFY2(out, qPrintable(b.reason));
        QCOMPARE(*out, sql);
        QCOMPARE(b.binds, binds);
        QCOMPARE(ids(*out, b.binds), found);
    }

    // Random rule trees and specifications full of hostile values: no value
    // ever reaches the SQL text, every placeholder has its one bound value, and
    // the catalog database accepts every condition.
    void fuzzedTrees()
    {
        // The fixed seed makes a failing round come up again on the next run.
        QRandomGenerator random(20261214);
        // Includes names that have no SQL form, such as mood, anytext and the empty one, so that
        // refusals are mixed in.
        const QStringList fields{"rating",  "camera", "date",     "added",  "label",    "keyword", "hasgps",
                                 "kind",    "folder", "category", "people", "filesize", "width",   "aperture",
                                 "shutter", "mood",   "anytext",  "",       "drive",    "mp"};
        // Fields and operators are paired at random, so operators also meet fields they do not
        // fit; "bogus" is unknown everywhere.
        const QStringList ops{"is",    "isnot",    "contains", "notcontains", "starts", "ends",
                              "anyof", "empty",    "notempty", "eq",          "ne",     "gt",
                              "lt",    "le",       "ge",       "between",     "on",     "before",
                              "after", "lastdays", "monthday", "has",         "hasnot", "true",
                              "false", "in",       "notin",    "exact",       "under",  "bogus"};
        // Characters with a meaning in SQL, in LIKE patterns, or as separators in lists and
        // keyword paths.
        const QStringList junk{"'", "\"", "%", "_",  "\\", ";", "--", "?",
                               "|", ",",  " ", "\n", "/*", ")", "("};
        int counter = 0;
        // Wraps a unique token such as zq7x in up to three layers of junk on both sides. The token
        // itself has only letters and digits, so trimming, splitting and escaping leave it whole
        // and a search for it finds a value that got into the SQL.
        const auto value = [&](QStringList &tokens) {
            const QString token = QString("zq%1x").arg(++counter);
            tokens << token;
            QString v = token;
            for (int i = random.bounded(4); i > 0; --i)
                v = junk[random.bounded(junk.size())] + v + junk[random.bounded(junk.size())];
            return v;
        };
        // A std::function because the lambda calls itself. About one node in three is a group with
        // up to three children, and from depth 3 on there are just rules, so the tree is bound to
        // end.
        std::function<QJsonObject(int, QStringList &)> node = [&](int depth, QStringList &tokens) {
            if (depth < 3 && random.bounded(3) == 0) {
                QJsonArray children;
                for (int i = random.bounded(4); i > 0; --i)
                    children.append(node(depth + 1, tokens));
                const char *matches[] = {"any", "none", "all", ""};
                return QJsonObject{
                    {"IsGroup", true}, {"Match", matches[random.bounded(4)]}, {"Children", children}};
            }
            // Both values are given whatever the operator, so those that use one value meet a
            // second one too.
            return rule(fields[random.bounded(fields.size())], ops[random.bounded(ops.size())], value(tokens),
                        value(tokens));
        };
        for (int round = 0; round < 1500; ++round) {
            QStringList tokens;
            // The explicit null is needed: without it each specification would be refused and
            // nothing would be tested.
            QJsonObject spec{{"SimilarTo", QJsonValue::Null}, {"Advanced", node(0, tokens)}};
            if (random.bounded(2))
                spec.insert("Labels", QJsonArray{value(tokens), "None", value(tokens)});
            if (random.bounded(2))
                spec.insert("Facets",
                            QJsonArray{QJsonObject{
                                {"Field", fields[random.bounded(fields.size())]},
                                {"Values", QJsonArray{value(tokens), QJsonValue::Null, value(tokens)}}}});
            const char *kinds[] = {"folder", "folders", "root", "keyword", "category", "all"};
            // Carries every key for every kind, so keys that do not belong to the kind at hand are
            // present too.
            spec.insert("Source", QJsonObject{{"Kind", kinds[random.bounded(6)]},
                                              {"Path", value(tokens)},
                                              {"Paths", QJsonArray{value(tokens)}},
                                              {"Recursive", bool(random.bounded(2))}});
            SqlBuilder b;
            const std::optional<QString> sql = smartCollectionSql(b, spec);
            // A refused specification has no SQL to check, so the round ends here.
            if (!sql)
                continue;
            // Ignores case, so a value would also be found if it had been changed to upper case on
            // the way.
            for (const QString &token : tokens)
                QVERIFY2(!sql->contains(token, Qt::CaseInsensitive), qPrintable(*sql));
            // Counting the question marks works because the values, which may contain some
            // themselves, are not in the text.
            QCOMPARE(sql->count('?'), b.binds.size());
            QSqlQuery query(db);
            // Preparing finds bad syntax and unknown columns. count(*) makes SQLite go through the
            // photos when the query runs, where a plain select could stop at the first row.
            QVERIFY2(query.prepare("SELECT count(*) FROM photos p WHERE " + *sql), qPrintable(*sql));
            for (const QVariant &v : b.binds)
                query.addBindValue(v);
            QVERIFY2(query.exec(), qPrintable(query.lastError().text() + " in " + *sql));
        }
    }
};

// Qt Test calls initTestCase first, then the slots in the order of their declaration; a slot with
// a _data partner runs once for each of its rows.
QTEST_GUILESS_MAIN(TestCatalogSql)
#include "tst_catalogsql.moc"
