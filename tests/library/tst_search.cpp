// The search language (parsing and matching), filter rules written as
// queries (tables and a seeded fuzz test of hostile values read back), and
// the facts record's JSON form.
#include "IsolatedFolders.h"
#include "library/Facts.h"
#include "library/FilterRules.h"
#include "library/RuleSets.h"
#include "library/SearchQuery.h"
#include "platform/AppSettings.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>

using namespace library;

namespace {

// A plain search word is a term with an empty key and an empty operator, as in term("", "",
// "canon").
QueryTerm term(const QString &key, const QString &op, const QString &value, bool negated = false)
{
    return QueryTerm{key, op, value, negated};
}

// Turns terms into text so that a failed comparison prints something readable: Rating>=4 -wedding
// becomes "[rating|>=|4] [-||wedding]". The values go into one arg call, which fills the places in
// a single pass, so a percent sign inside a value is not taken for a place.
QString describe(const QList<QueryTerm> &terms)
{
    QStringList parts;
    for (const QueryTerm &t : terms)
        parts << QStringLiteral("[%1%2|%3|%4]").arg(t.negated ? "-" : "", t.key, t.op, t.value);
    return parts.join(' ');
}

// Noon keeps the moment well away from midnight, so the local date is the one asked for.
qint64 localMs(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch();
}

// The rule's value as a query should carry it: quotes gone, blanks trimmed.
QString cleaned(const QString &value)
{
    // The quotes go before the trimming, so blanks just inside them are trimmed too: a value of
    // two quotes around a blank ends up empty.
    QString text = value;
    text.remove('"');
    return text.trimmed();
}

} // namespace

// QFETCH and addColumn carry their values in QVariant, which needs these two types declared to the
// meta-type system.
Q_DECLARE_METATYPE(QList<QueryTerm>)
Q_DECLARE_METATYPE(library::Facts)

class SearchTest : public QObject {
    Q_OBJECT
    IsolatedFolders folders_;

private slots:
    // The rows fix where a key ends. A key needs letters alone and a value right after the
    // operator, so "camera:" before a blank and "lens2:35" both stay plain words. A quoted empty
    // value still counts as a value for title, while a lone pair of quotes makes no term at all.
    // The parser does not check that a key is known: x<=3 comes back with the key x.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QueryTerm>>("terms");
        QTest::newRow("blank") << "   " << QList<QueryTerm>{};
        QTest::newRow("key case and negation")
            << "Rating>=4 -wedding"
            << QList<QueryTerm>{term("rating", ">=", "4"), term("", "", "wedding", true)};
        QTest::newRow("blank after colon")
            << "camera: canon" << QList<QueryTerm>{term("", "", "camera:"), term("", "", "canon")};
        QTest::newRow("quoted alternatives")
            << "keyword=\"barn|silo\"" << QList<QueryTerm>{term("keyword", "=", "barn|silo")};
        QTest::newRow("lone dash is a word")
            << "- a" << QList<QueryTerm>{term("", "", "-"), term("", "", "a")};
        QTest::newRow("empty quoted value") << "title:\"\" \"\"" << QList<QueryTerm>{term("title", ":", "")};
        QTest::newRow("digits end a key") << "lens2:35" << QList<QueryTerm>{term("", "", "lens2:35")};
        QTest::newRow("phrase") << "-\"a b\" x<=3"
                                << QList<QueryTerm>{term("", "", "a b", true), term("x", "<=", "3")};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QList<QueryTerm>, terms);
        QCOMPARE(describe(parseQuery(text)), describe(terms));
    }

    // One reading of a number field's value: what the search compares with,
    // whether the search box marks the term, and whether a filter rule
    // writes it, for the same terms.
    void numberTerms_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<double>("value");
        // Where reads is false the value column is not compared, so 0 is just a filler there.
        const auto row = [](const char *name, const char *key, const char *text, bool reads, double value) {
            QTest::newRow(name) << QString(key) << QString(text) << reads << value;
        };
        row("plain", "iso", "800", true, 800);
        row("exponent", "iso", "1e3", true, 1000);
        row("negative rating", "rating", "-1", true, -1);
        row("a word", "rating", "abc", false, 0);
        row("empty", "size", "", false, 0);
        // QString's own number reading accepts "inf" and "nan", so these two rows need a refusal
        // of their own in readNumber.
        row("infinite", "year", "inf", false, 0);
        row("not a number", "focal", "nan", false, 0);
        row("f-number with slash", "f", "f/2.8", true, 2.8);
        row("f-number bare", "f", "f2.8", true, 2.8);
        row("aperture is the f key's twin", "aperture", "f/2.8", true, 2.8);
        row("capital F is no f-number", "f", "F2.8", false, 0);
        row("a slash reads as a fraction only for a shutter", "iso", "1/250", false, 0);
        // 1/250 is 0.004 seconds. The slash is a division for the shutter alone, and it needs
        // exactly two numbers with a denominator other than zero, as the rows below show.
        row("shutter fraction", "shutter", "1/250", true, 0.004);
        row("shutter seconds", "shutter", "0.5", true, 0.5);
        row("shutter over nothing", "shutter", "1/0", false, 0);
        row("shutter without denominator", "shutter", "1/", false, 0);
        row("shutter with a word", "shutter", "a/250", false, 0);
        row("shutter of two slashes", "shutter", "1/250/2", false, 0);
    }
    void numberTerms()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, reads);
        QFETCH(double, value);

        const std::optional<double> read = readNumber(key, text);
        QCOMPARE(read.has_value(), reads);
        if (reads)
            QCOMPARE(*read, value);

        const QString query = key + QStringLiteral(">=") + text;
        // The search box has to mark exactly the terms that readNumber refuses, so an empty hint
        // goes with a readable value.
        QCOMPARE(queryHint({term(key, ">=", text)}).isEmpty(), reads);

        // The search compares an unreadable value as 0.
        const double below = read.value_or(0) - 1e-3;
        // The margin of 0.001 is small enough for the smallest value in the table: for 1/250 the
        // two probes are 0.003 and 0.005. For an unreadable value they are -0.001 and 0.001, on
        // either side of the 0 it is compared as.
        const double above = read.value_or(0) + 1e-3;
        QVERIFY2(matchesNumber(above, key, ">=", text), qPrintable(query));
        QVERIFY2(!matchesNumber(below, key, ">=", text), qPrintable(query));

        // An unknown key gets the all-text field from filterFieldFor, whose key differs, so the
        // rule is checked just for keys that have a filter field of their own.
        if (filterFieldFor(key).key == key) {
            // The position is looked up by its sign because it differs between the types: in the
            // rules table, operator 0 is "at least" for a rating but equality for iso.
            const int atLeast = int(operatorsFor(filterFieldFor(key).type).indexOf(QStringLiteral("≥")));
            QCOMPARE(ruleQuery(FilterRule{key, atLeast, text, {}}), reads ? query : QString());
        }
    }

    // A hint quotes the key and operator as typed, while its example may use another spelling of
    // the field: stars= is answered with rating>=4. Among alternatives the bad one alone is
    // quoted, "five" out of 3|five, but a broken range is quoted whole. The dash in rating:-1 is a
    // sign and does not start a range.
    void hints_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("hint");
        QTest::newRow("readable") << "rating>=4 iso:100-800 f<=f/2.8 shutter<1/250 year:2024 size>40 abc"
                                  << "";
        QTest::newRow("a word for a rating") << "camera:x100 rating>=abc"
                                             << "rating>= needs a number, not \"abc\" (as in rating>=4)";
        QTest::newRow("a broken range end") << "iso:100-lots" << "iso: needs a number, not \"100-lots\" (as in iso:100-800)";
        QTest::newRow("one bad alternative") << "stars=3|five" << "stars= needs a number, not \"five\" (as in rating>=4)";
        QTest::newRow("a shutter over nothing") << "shutter<1/0" << "shutter< needs a number, not \"1/0\" (as in shutter<1/250)";
        QTest::newRow("a rejected rating is a number") << "rating:-1" << "";
        QTest::newRow("dates and other keys are not numbers") << "date>=2024-06 lenses:abc" << "";
    }

    void hints()
    {
        QFETCH(QString, query);
        QFETCH(QString, hint);
        QCOMPARE(queryHint(parseQuery(query)), hint);
    }

    void match_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Facts>("facts");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<bool>("matches");

        // The values sit on the edges that the rows test: 40 * 1048576 bytes is exactly 40 for the
        // size key, and 0.002 seconds is 1/500, shorter than the 1/250 it is compared with.
        Facts barn;
        barn.keywords = {"Barn", "Field"};
        barn.stars = 4;
        barn.iso = 800;
        barn.aperture = 2.8;
        barn.shutter = 0.002;
        barn.label = "Red";
        barn.taken = localMs(2024, 6, 15);
        barn.bytes = 40 * 1048576;
        Facts barnyard;
        barnyard.keywords = {"barnyard"};
        barnyard.title = "Wedding day";
        // A rating of -1 stands for a rejected picture, so is:rejected and rating:-1 find the same
        // one.
        barnyard.stars = -1;
        // Default facts stand for a picture about which nothing is known. Numbers left at their
        // defaults count as missing, not as small values, which the iso and year rows rely on.
        Facts empty;

        QTest::newRow("empty query") << ""
                                     << "/p/a.jpg" << empty << false << true;
        QTest::newRow("rating and not wedding") << "Rating>=4 -wedding"
                                                << "/p/a.jpg" << barn << false << true;
        QTest::newRow("wedding excluded") << "-WEDDING"
                                          << "/p/a.jpg" << barnyard << false << false;
        // With = the whole keyword has to agree, so barn does not find barnyard; with a colon, as
        // in the next row, a part is enough. Case is ignored in both.
        QTest::newRow("keyword= exact") << "keyword=barn"
                                        << "/p/a.jpg" << barnyard << false << false;
        QTest::newRow("keyword: contains") << "keyword:barn"
                                           << "/p/a.jpg" << barnyard << false << true;
        QTest::newRow("keyword alternatives") << "keyword=\"silo|field\""
                                              << "/p/a.jpg" << barn << false << true;
        QTest::newRow("negated keyword, none") << "-keyword:beach"
                                               << "/p/a.jpg" << empty << false << true;
        // The ends of a range may come in either order and both belong to it, so 900-800 still
        // takes in barn's 800.
        QTest::newRow("iso range reversed") << "iso:900-800"
                                            << "/p/a.jpg" << barn << false << true;
        // Zero is below 800, yet the picture is not found, because an iso of 0 means that none was
        // recorded. For the same reason iso:0 in the next row does not find it either.
        QTest::newRow("no iso never matches") << "iso<800"
                                              << "/p/a.jpg" << empty << false << false;
        QTest::newRow("iso:0 without iso") << "iso:0"
                                           << "/p/a.jpg" << empty << false << false;
        QTest::newRow("range after > is a number") << "iso>100-800"
                                                   << "/p/a.jpg" << barn << false << true;
        QTest::newRow("aperture") << "f:f/2.8"
                                  << "/p/a.jpg" << barn << false << true;
        QTest::newRow("aperture le") << "f<=2"
                                     << "/p/a.jpg" << barn << false << false;
        QTest::newRow("shutter below") << "shutter<1/250"
                                       << "/p/a.jpg" << barn << false << true;
        // Sizes are compared in units of 1048576 bytes and > is strict, so a picture of exactly 40
        // stays out.
        QTest::newRow("size exactly 40") << "size>40"
                                         << "/p/a.jpg" << barn << false << false;
        QTest::newRow("label none") << "label:none"
                                    << "/p/a.jpg" << empty << false << true;
        QTest::newRow("color upper") << "color:RED"
                                     << "/p/a.jpg" << barn << false << true;
        QTest::newRow("has GPS") << "has:GPS"
                                 << "/p/a.jpg" << empty << false << false;
        QTest::newRow("has pets never") << "has:pets"
                                        << "/p/a.jpg" << barn << false << false;
        QTest::newRow("is raw upper suffix") << "is:raw"
                                             << "/p/shot.RAF" << empty << false << true;
        QTest::newRow("ext dot") << "ext:.RAF"
                                 << "/p/shot.raf" << empty << false << true;
        // The type key works one way here: jpeg also finds the suffix jpg, but in the next row jpg
        // does not find the suffix jpeg.
        QTest::newRow("type jpeg finds jpg") << "type:jpeg"
                                             << "/p/a.jpg" << empty << false << true;
        QTest::newRow("type jpg not jpeg") << "type:jpg"
                                           << "/p/a.jpeg" << empty << false << false;
        // An empty value under = asks for a field that is empty, so it finds the picture without a
        // camera.
        QTest::newRow("camera= empty") << "camera=\"\""
                                       << "/p/a.jpg" << empty << false << true;
        // A lone bar leaves no alternative to look for, so nothing can match. The negated form
        // below turns that round and matches.
        QTest::newRow("keyword bar never") << "keyword:|"
                                           << "/p/a.jpg" << barn << false << false;
        QTest::newRow("negated bar always") << "-keyword:|"
                                            << "/p/a.jpg" << barn << false << true;
        QTest::newRow("rating alternatives") << "rating:3|4"
                                             << "/p/a.jpg" << barn << false << true;
        QTest::newRow("rejected") << "rating:-1 is:rejected"
                                  << "/p/a.jpg" << barnyard << false << true;
        QTest::newRow("edited or rejected") << "is:edited|rejected"
                                            << "/p/a.jpg" << barn << true << true;
        QTest::newRow("date month prefix") << "date:2024-06"
                                           << "/p/a.jpg" << barn << false << true;
        // Dates are compared as text. "2024-06-15" starts with "2024-06" and is longer, so it
        // sorts after it, and a day in June is not <= the month June. The filter rules have to
        // work round this when they write a date query.
        QTest::newRow("date text order") << "date<=2024-06"
                                         << "/p/a.jpg" << barn << false << false;
        QTest::newRow("year range") << "year:2023-2025"
                                    << "/p/a.jpg" << barn << false << true;
        QTest::newRow("no date never") << "year<3000"
                                       << "/p/a.jpg" << empty << false << false;
        // A key that the search does not know turns the whole term back into plain text, here
        // found in the file's name.
        QTest::newRow("other key in short text") << "foo:bar"
                                                 << "/p/x-foo:bar.jpg" << empty << false << true;
        QTest::newRow("folder") << "in:/P"
                                << "/p/a.jpg" << empty << false << true;
        // The phrase spans two keywords, Barn and Field, so they are searched as one text with a
        // blank between them.
        QTest::newRow("phrase across fields") << "\"barn field\""
                                              << "/p/a.jpg" << barn << false << true;
    }
    void match()
    {
        QFETCH(QString, query);
        QFETCH(QString, path);
        QFETCH(Facts, facts);
        QFETCH(bool, edited);
        QFETCH(bool, matches);
        QCOMPARE(matchesQuery(parseQuery(query), path, facts, edited), matches);
    }

    void yearUsesLocalTime()
    {
        // 23:30 on 31 December 2024 in the local zone (UTC-3) is already 2025
        // in UTC: the year and date tests must read it as 2024.
        Facts f;
        f.taken = QDateTime(QDate(2024, 12, 31), QTime(23, 30)).toMSecsSinceEpoch();
        // This checks the setup, not the search: it holds only where the local zone is at least
        // half an hour behind UTC. Without that gap the two checks below could not tell local time
        // from UTC.
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(f.taken, Qt::UTC).date().year(), 2025);
        QVERIFY(matchesQuery(parseQuery("year:2024 date:2024-12-31"), "/a.jpg", f, false));
        QVERIFY(!matchesQuery(parseQuery("year:2025"), "/a.jpg", f, false));
    }

    void rules_data()
    {
        // The op column is a position in operatorsFor for the field's type, so one number means
        // different things: 0 is "contains" for camera, "at least" for a rating and "matches" for
        // all text. A change in the order of those lists changes what these rows ask for, and the
        // meaning of rule sets already saved, which store the same number.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("value2");
        QTest::addColumn<QString>("query");
        QTest::newRow("new rule") << "" << 0 << ""
                                  << ""
                                  << "";
        QTest::newRow("camera is") << "camera" << 1 << "Canon EOS R5"
                                   << ""
                                   << "camera=\"Canon EOS R5\"";
        QTest::newRow("camera contains") << "camera" << 0 << " x100 "
                                         << ""
                                         << "camera:x100";
        // The value is cut at commas, empty pieces are dropped and the rest is joined with bars.
        // The result is quoted even for a single piece, as the next row shows.
        QTest::newRow("any of") << "keyword" << 3 << "beach, , sea"
                                << ""
                                << "keyword=\"beach|sea\"";
        QTest::newRow("any of one") << "keyword" << 3 << "beach"
                                    << ""
                                    << "keyword=\"beach\"";
        QTest::newRow("quotes dropped") << "title" << 0 << "say \"cheese\""
                                        << ""
                                        << "title:\"say cheese\"";
        // For a keyword, operator 0 asks for the whole keyword, so it is written with = where
        // camera's operator 0 is written with a colon.
        QTest::newRow("bar quoted") << "keyword" << 0 << "a|b"
                                    << ""
                                    << "keyword=\"a|b\"";
        QTest::newRow("none of the words") << "" << 1 << "wedding  party"
                                           << ""
                                           << "-wedding -party";
        QTest::newRow("matches as typed") << "" << 0 << "wedding party"
                                          << ""
                                          << "wedding party";
        QTest::newRow("between") << "iso" << 5 << "100"
                                 << "800"
                                 << "iso:100-800";
        // With one end missing the rule gives no query, so a half-filled rule does not narrow the
        // search.
        QTest::newRow("between half") << "iso" << 5 << "100"
                                      << ""
                                      << "";
        QTest::newRow("rating ge") << "rating" << 0 << "3"
                                   << ""
                                   << "rating>=3";
        QTest::newRow("rating eq") << "rating" << 2 << "3"
                                   << ""
                                   << "rating:3";
        QTest::newRow("size gt") << "size" << 3 << "40"
                                 << ""
                                 << "size>40";
        QTest::newRow("shutter") << "shutter" << 4 << "1/250"
                                 << ""
                                 << "shutter<1/250";
        QTest::newRow("date between days") << "date" << 3 << "2024-06-01"
                                           << "2024-06-30"
                                           << "date>=2024-06-01 date<=2024-06-30";
        // As text, "2025-03-01" comes after "2025", so date<=2025 would lose the whole last year.
        // The end is therefore written as "before the next year". With full days, as in the row
        // above, <= works as it stands.
        QTest::newRow("date between years: all of 2025") << "date" << 3 << "2024"
                                                         << "2025"
                                                         << "date>=2024 date<2026";
        QTest::newRow("date in") << "date" << 0 << "2024-06"
                                 << ""
                                 << "date:2024-06";
        // date>2024-06 would still find June, because "2024-06-15" sorts after "2024-06". The rule
        // moves on to the next month instead, and in the December row to January of the next year.
        // A full day needs no such step.
        QTest::newRow("after a month: July on") << "date" << 2 << "2024-06"
                                                << ""
                                                << "date>=2024-07";
        QTest::newRow("after December") << "date" << 2 << "2024-12"
                                        << ""
                                        << "date>=2025-01";
        QTest::newRow("after a day") << "date" << 2 << "2024-06-15"
                                     << ""
                                     << "date>2024-06-15";
        QTest::newRow("before") << "date" << 1 << "2024-06"
                                << ""
                                << "date<2024-06";
        QTest::newRow("bad date") << "date" << 0 << "2024 06"
                                  << ""
                                  << "";
        // The text has the right shape, but February has no 30th, so the date is checked against
        // the calendar as well.
        QTest::newRow("no such day") << "date" << 0 << "2024-02-30"
                                     << ""
                                     << "";
        QTest::newRow("label is not none") << "label" << 1 << "none"
                                           << ""
                                           << "-label:none";
        QTest::newRow("gps no") << "gps" << 1 << ""
                                << ""
                                << "-has:gps";
        // A yes-or-no field ignores the value, so text left over from another field does no harm.
        QTest::newRow("edited yes") << "edited" << 0 << "x"
                                    << ""
                                    << "is:edited";
        QTest::newRow("rejected yes") << "rejected" << 0 << ""
                                      << ""
                                      << "is:rejected";
        QTest::newRow("unknown field is all text") << "nosuch" << 0 << "a b"
                                                   << ""
                                                   << "a b";
        QTest::newRow("blanks") << "camera" << 0 << "   "
                                << ""
                                << "";
        QTest::newRow("only quotes") << "camera" << 0 << "\"\""
                                     << ""
                                     << "";
        QTest::newRow("bad number") << "rating" << 0 << "3 4"
                                    << ""
                                    << "";
        // Written out, this would be iso:100-800, which the search reads as a range and not as
        // equality, so no query is made.
        QTest::newRow("number range under =") << "iso" << 0 << "100-800"
                                              << ""
                                              << "";
        // Unquoted, camera:x would be read as a key with its value and -y as a negated word. The
        // quotes keep both as plain words, and the dash in front of each quote does the negating.
        QTest::newRow("keyed word quoted") << "" << 1 << "camera:x -y"
                                           << ""
                                           << "-\"camera:x\" -\"-y\"";
        // A position past the end of the list still gives a query, in the quoted form of the "any
        // of" rows above.
        QTest::newRow("operator out of range") << "camera" << 9 << "x"
                                               << ""
                                               << "camera=\"x\"";
    }
    void rules()
    {
        QFETCH(QString, field);
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(QString, value2);
        QFETCH(QString, query);
        QCOMPARE(ruleQuery(FilterRule{field, op, value, value2}), query);
    }

    void quoting()
    {
        // Blanks at the ends go, and the quotes are added because of the blank in the middle. In
        // the next line the inner quote is removed and nothing is left that needs quoting.
        QCOMPARE(quoteValue("  a b "), QString("\"a b\""));
        QCOMPARE(quoteValue("a\"b"), QString("ab"));
        QCOMPARE(anyOfValue("a, b ,c"), QString("\"a|b|c\""));
        // Pieces made of blanks or quotes alone count as empty, and with no piece left the result
        // is empty too, not a pair of quotes.
        QCOMPARE(anyOfValue(" , \"\" ,"), QString());
        // A fixed count, so adding or removing a filter field has to change this line as well.
        QCOMPARE(filterFields().size(), 34);
        // Keys are matched by exact case here, unlike in a typed query, so "Camera" falls back to
        // the all-text field.
        QCOMPARE(filterFieldFor("Camera").label, QString("All text (every field)"));
        QVERIFY(operatorsFor(9).isEmpty());
    }

    // Hostile values for every field and operator: each query reads back
    // as exactly the terms its operator promises, or there is no query.
    void hostileValuesReadBackExactly()
    {
        // The pieces are the ones that mean something to the parser or to a field (quotes, dashes,
        // operators, bars, commas, fractions, parts of dates), mixed with several kinds of white
        // space and with letters outside ASCII. Joined at random they make values such as a quote
        // followed by a key and an operator.
        static const QStringList atoms{" ",    "\"",  "-", "key:value", ">=", "<=",    ":",   "=", "<",
                                       ">",    "|",   "ü", "日本",      "\t", "a",     "B",   "3", "-1",
                                       "2024", "-06", ",", "\u00A0",    "f/", "1/250", "x y", "\n"};
        // The seed is fixed, so each run builds the same values and a failure can be repeated.
        QRandomGenerator random(20241214);
        const auto hostile = [&] {
            QString value;
            // bounded(5) gives 0 to 4, so a value has one to five pieces and is not the empty
            // string.
            const int n = 1 + int(random.bounded(5));
            for (int i = 0; i < n; ++i)
                value += atoms[int(random.bounded(int(atoms.size())))];
            return value;
        };
        int checked = 0;
        for (int round = 0; round < 400; ++round) {
            for (const FilterField &field : filterFields()) {
                const QStringList ops = operatorsFor(field.type);
                for (int op = 0; op < ops.size(); ++op) {
                    const QString value = hostile();
                    const QString value2 = hostile();
                    const QString query = ruleQuery(FilterRule{field.key, op, value, value2});
                    const QList<QueryTerm> terms = parseQuery(query);
                    // Built before the check so that a failure shows the rule, the query and the
                    // terms read back from it.
                    const QString context =
                        QStringLiteral("%1 %2 [%3] [%4] -> [%5] %6")
                            .arg(field.key, ops[op], value, value2, query, describe(terms));
                    QVERIFY2(expectedTerms(field, ops[op], value, value2, terms), qPrintable(context));
                    ++checked;
                }
            }
        }
        // Guards against loops that pass because they had nothing to do. With 34 fields and 400
        // rounds, one operator for each field already gives 13600 checks.
        QVERIFY(checked > 10000);
    }

    void factsJson()
    {
        const QJsonObject written = factsToJson(Facts{});
        // Default facts are written out in full, so the count covers each member of the record's
        // JSON form. The stamp is left out on purpose of the format, and a new fact changes this
        // number.
        QCOMPARE(written.size(), 35);
        QVERIFY(!written.contains("stamp"));
        QCOMPARE(factsFromJson(written), Facts{});
        QCOMPARE(factsFromJson(QJsonObject{}), Facts{});

        Facts f;
        f.stars = -1;
        // A time in milliseconds is far too large for 32 bits, so this value would show a member
        // read back as a plain int.
        f.taken = 1718449200123;
        f.filmDetails = {{"Roll #", "12"}};
        f.stamp = "4|1|2";
        Facts back = factsFromJson(factsToJson(f));
        QVERIFY(back.stamp.isEmpty());
        // The stamp does not come back from the JSON, so it is put in by hand before the whole
        // records are compared.
        back.stamp = f.stamp;
        QCOMPARE(back, f);

        // Members of the wrong kind are read as defaults and do not reject the record. Whole
        // numbers differ by size: taken drops its fraction and becomes 12, while iso with a
        // fraction becomes 0. In the lists a bad entry keeps its place as empty text, so the
        // number 3 becomes "" and the others do not move up.
        const Facts odd = factsFromJson(
            QJsonDocument::fromJson("{\"taken\": 12.9, \"iso\": 400.5, \"stars\": \"4\",\n"
                                    "            \"gps\": 1, \"keywords\": [\"a\", 3, \"b\"], "
                                    "\"filmDetails\": [[\"Roll #\", \"12\"], [\"Format\"], 7],\n"
                                    "            \"bytes\": 1e300}")
                .object());
        QCOMPARE(odd.taken, qint64(12));
        QCOMPARE(odd.iso, 0);
        QCOMPARE(odd.stars, 0);
        QCOMPARE(odd.gps, false);
        QCOMPARE(odd.bytes, qint64(0));
        QCOMPARE(odd.keywords, (QStringList{"a", "", "b"}));
        QCOMPARE(odd.filmDetails,
                 (QList<QPair<QString, QString>>{{"Roll #", "12"}, {"Format", ""}, {"", ""}}));
        QCOMPARE(filmDetailFields().size(), 14);
        QCOMPARE(filmDetailFields().at(7), (QPair<QString, QString>{"RollNumber", "Roll #"}));
    }

    void savedRuleSets()
    {
        appSettings()->setValue("library/collections", QByteArray("not json"));
        QVERIFY(readSavedRuleSets().isEmpty());
        QVERIFY(!saveRuleSet("   ", false, {{"camera", 0, "x", ""}}));
        // A refused save must leave the setting untouched, even when what it holds cannot be read.
        QCOMPARE(appSettings()->value("library/collections").toByteArray(), QByteArray("not json"));
        QVERIFY(saveRuleSet(" Trip ", true, {{"iso", 5, "100", "800"}, {"", 0, "", "unused"}}));
        // Names are compared with case, so "trip" is a second set beside "Trip"; the blanks around
        // " Trip " were trimmed when it was saved.
        QVERIFY(saveRuleSet("trip", false, {}));
        // The exact bytes are compared, so the stored format cannot change unnoticed. QJsonObject
        // writes its keys in alphabetical order, which is why "any" comes first. The rule without
        // a field is stored as well, though it gives no query.
        QCOMPARE(appSettings()->value("library/collections").toByteArray(),
                 QByteArray("[{\"any\":true,\"name\":\"Trip\",\"rules\":[{\"field\":\"iso\",\"op\":5,"
                            "\"value\":\"100\",\"value2\":\"800\"},"
                            "{\"field\":\"\",\"op\":0,\"value\":\"\",\"value2\":\"unused\"}]},{\"any\":false,"
                            "\"name\":\"trip\",\"rules\":[]}]"));
        // Saving under a taken name replaces it and puts it last.
        QVERIFY(saveRuleSet("Trip", false, {{"camera", 1, "X", ""}}));
        QJsonArray sets = readSavedRuleSets();
        QCOMPARE(sets.size(), 2);
        QCOMPARE(sets[1].toObject()["name"].toString(), QString("Trip"));
        const RuleSet back = ruleSetFrom(sets[1].toObject());
        QCOMPARE(back.rules.size(), 1);
        QCOMPARE(ruleQueries(back.rules), QStringList{"camera=X"});
        QVERIFY(!back.any);
        // Reading is as forgiving as for facts: 1 is not a bool, so any is false; the entry 7
        // becomes a default rule and keeps its place; an operator of 1.5 becomes 0.
        const RuleSet odd =
            ruleSetFrom(QJsonObject{{"any", 1}, {"rules", QJsonArray{7, QJsonObject{{"op", 1.5}}}}});
        QCOMPARE(odd.rules.size(), 2);
        QCOMPARE(odd.rules[1].op, 0);
        QVERIFY(!odd.any);
        deleteRuleSet("trip");
        QCOMPARE(readSavedRuleSets().size(), 1);
    }

private:
    // What each operator promises, checked against the terms read back.
    static bool expectedTerms(const FilterField &field, const QString &op, const QString &value,
                              const QString &value2, const QList<QueryTerm> &terms)
    {
        const QString val = cleaned(value);
        // Checks for the single term expected. When nothing is left of the value, the promise is
        // that there are no terms, since a term with an empty value would search for something the
        // rule did not ask.
        const auto one = [&](const QString &key, const QString &wantOp, const QString &wantValue,
                             bool negated) {
            if (wantValue.isEmpty())
                return terms.isEmpty();
            return terms.size() == 1 && terms[0] == term(key, wantOp, wantValue, negated);
        };
        const auto anyOf = [&](const QString &key) {
            QStringList pieces;
            for (const QString &piece : value.split(',')) {
                const QString p = cleaned(piece);
                // cleaned decides whether a piece counts, but the text kept is trimmed before its
                // quotes are removed. A piece made of a quote, a blank and an a therefore keeps
                // its blank, and the query has to carry it.
                if (!p.isEmpty())
                    pieces << piece.trimmed().remove('"');
            }
            return one(key, "=", pieces.join('|'), false);
        };
        switch (field.type) {
        case FilterField::Words: {
            // Text for "matches" is passed on as typed, so its keys and operators keep working and
            // the terms must equal those of the typed text itself.
            if (op == "matches")
                return describe(terms) == describe(parseQuery(value.trimmed()));
            QStringList words;
            // Words are cut at plain blanks only. A tab or a non-breaking space in the middle
            // stays inside its word, and the query has to bring it back as one term.
            for (const QString &piece : value.trimmed().split(' ', Qt::SkipEmptyParts))
                if (!cleaned(piece).isEmpty())
                    words << cleaned(piece);
            if (terms.size() != words.size())
                return false;
            for (int i = 0; i < words.size(); ++i)
                if (!(terms[i] == term("", "", words[i], true)))
                    return false;
            return true;
        }
        case FilterField::Text:
        case FilterField::List: {
            const bool list = field.type == FilterField::List;
            if (op == "is any of" || op == "has any of")
                return anyOf(field.key);
            // The operator's wording decides two things apart from each other: the contains group
            // is written with a colon instead of =, and the three "not" forms negate the term.
            const bool contains = op == "contains" || op == "doesn't contain" || op == "contains text";
            const bool negated = op == "is not" || op == "doesn't contain" || op == "doesn't have";
            Q_UNUSED(list);
            return one(field.key, contains ? ":" : "=", val, negated);
        }
        case FilterField::Label:
        case FilterField::FileType:
            return one(field.key, ":", val, op == "is not");
        case FilterField::Flag: {
            // Any flag other than edited and rejected is taken for GPS, so a new flag field needs
            // a branch of its own here.
            const QString flag = field.key == "edited"     ? "is:edited"
                                 : field.key == "rejected" ? "is:rejected"
                                                           : "has:gps";
            const QList<QueryTerm> want = parseQuery((op == "is no" ? "-" : "") + flag);
            return describe(terms) == describe(want);
        }
        case FilterField::Number:
        case FilterField::Rating: {
            // No terms are accepted for any value here; which numbers give a query is settled by
            // the rows of numberTerms and rules. What is checked below is that a query, once
            // written, carries the number as typed.
            if (terms.isEmpty())
                return true; // a bad number gives no query
            const QString v = value.trimmed();
            const QString promised = op == "≥"   ? ">="
                                     : op == "≤" ? "<="
                                     : op == ">" ? ">"
                                     : op == "<" ? "<"
                                                 : ":";
            // A range is one term with its two ends joined by a dash, under the same colon as
            // equality: 100 and 800 give iso:100-800.
            const QString wantValue = op == "between" ? v + "-" + value2.trimmed() : v;
            // Every alternative must be a number as typed.
            for (const QString &piece : wantValue.split('|', Qt::SkipEmptyParts))
                if (piece.contains(' ') || piece.contains('"'))
                    return false;
            return terms.size() == 1 && terms[0] == term(field.key, promised, wantValue, false);
        }
        case FilterField::Date: {
            static const QRegularExpression dateText("^\\d{4}(-\\d{2}(-\\d{2})?)?$");
            // "After" may come back as > for a full day or as >= for the month or year that
            // follows. "Between" likewise ends in <= or in < with the next month or year.
            const QStringList promised = op == "before"    ? QStringList{"<"}
                                         : op == "after"   ? QStringList{">", ">="}
                                         : op == "between" ? QStringList{">=", "<=", "<"}
                                                           : QStringList{":"};
            // "Between" takes two terms, one for each end. Fewer are accepted, because a value
            // that is no date gives no query.
            if (terms.size() > (op == "between" ? 2 : 1))
                return false;
            for (const QueryTerm &t : terms)
                if (t.key != "date" || t.negated || !promised.contains(t.op) ||
                    !dateText.match(t.value).hasMatch())
                    return false;
            return true;
        }
        }
        return false;
    }
};

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
