// The filmstrip's shown list: the candidates by kind and stacks, what a
// rebuild shows while its pass runs, the filters in their order and the
// eight stable sort orders.
#include "library/ShownList.h"
#include "library/StripCandidates.h"

#include <QTest>

using namespace thumbs;

// Lets a PassFilters travel through a QTest data column, which stores its values as QVariant. The
// macro specializes a Qt template, so it stays outside any namespace and names the type in full.
Q_DECLARE_METATYPE(thumbs::PassFilters)

namespace {

// Pictures a..f with ratings 5, 0, -1, 3, (none), 2, labels and times.
PassFacts facts()
{
    PassFacts f;
    // "e" has no entry, so each rating or label case also checks a picture without facts. "red"
    // and "Red" differ only in case, which the label order and the label filter treat differently.
    f.ratings = {
        {"a", {5, "Purple"}}, {"b", {0, "red"}}, {"c", {-1, ""}}, {"d", {3, "Red"}}, {"f", {2, "Odd"}}};
    f.edited = {"b", "e"};
    // "b" and "f" share 100 so that a tie shows whether a sort is stable; "c" and "e" have no time
    // at all.
    f.captureTimes = {{"a", 300}, {"b", 100}, {"d", 200}, {"f", 100}};
    return f;
}

PassFilters order(int o)
{
    PassFilters f;
    f.order = o;
    return f;
}

} // namespace

// QTest pairs the slots by name: a slot ending in _data fills the table, and the slot without that
// ending runs once for each row. Renaming one of a pair means renaming the other.
class ShownListTest : public QObject {
    Q_OBJECT

private slots:
    void filtersAndOrders_data()
    {
        QTest::addColumn<PassFilters>("filters");
        QTest::addColumn<QStringList>("shown");
        // Builds a row's filters from the defaults and changes only what the row tests, so the
        // expected lists stay in listing order.
        const auto with = [](auto change) {
            PassFilters f;
            change(f);
            return f;
        };
        QTest::newRow("file name keeps listing order")
            << order(FileName) << QStringList{"a", "b", "c", "d", "e", "f"};
        QTest::newRow("edited first") << order(EditedFirst) << QStringList{"b", "e", "a", "c", "d", "f"};
        QTest::newRow("unedited first") << order(UneditedFirst) << QStringList{"a", "c", "d", "f", "b", "e"};
        QTest::newRow("oldest first, none as 0")
            << order(CaptureOldestFirst) << QStringList{"c", "e", "b", "f", "d", "a"};
        // Not the oldest-first list reversed: "b" still precedes "f" at 100, and "c" precedes "e"
        // at 0, because ties keep listing order in both directions.
        QTest::newRow("newest first")
            << order(CaptureNewestFirst) << QStringList{"a", "d", "b", "f", "c", "e"};
        // "e" without a rating ranks as 0, level with "b" and after it by listing order; "c" at -1
        // comes below both.
        QTest::newRow("stars highest")
            << order(StarsHighestFirst) << QStringList{"a", "d", "f", "b", "e", "c"};
        QTest::newRow("stars lowest") << order(StarsLowestFirst) << QStringList{"c", "b", "e", "f", "d", "a"};
        // Only the exact spelling "Red" ranks as that colour, so "d" leads. The lower-case "red"
        // of "b" ties with the unknown "Odd" of "f", and the unlabelled "c" and "e" end the list.
        QTest::newRow("colour label, case counts")
            << order(ColorLabel) << QStringList{"d", "a", "b", "f", "c", "e"};
        // An active search with an empty match set must give an empty list, not count as no
        // search.
        QTest::newRow("search matches nothing")
            << with([](PassFilters &f) { f.searching = true; }) << QStringList{};
        // Both sets must hold a picture: "a" fails the rules and "d" fails the search.
        QTest::newRow("search and rules") << with([](PassFilters &f) {
            f.searching = true;
            f.searchMatches = {"a", "b", "c"};
            f.hasRules = true;
            f.ruleMatches = {"b", "c", "d"};
        }) << QStringList{"b", "c"};
        // "c" has an empty label too but is dropped for its rating of -1, while "e" passes without
        // any entry.
        QTest::newRow("label None hides rejected")
            << with([](PassFilters &f) { f.label = "None"; }) << QStringList{"e"};
        // The star count is a minimum: 5 and 3 pass, 2 does not.
        QTest::newRow("three stars") << with([](PassFilters &f) { f.stars = 3; }) << QStringList{"a", "d"};
        QTest::newRow("label ignores case")
            << with([](PassFilters &f) { f.label = "Red"; }) << QStringList{"b", "d"};
    }
    void filtersAndOrders()
    {
        QFETCH(PassFilters, filters);
        QFETCH(QStringList, shown);
        QCOMPARE(shownList({"a", "b", "c", "d", "e", "f"}, filters, facts()), shown);
    }

    // Kinds keep RAW files or JPEGs by suffix in any case; stacks fold a JPEG
    // into the RAW of the same folder and name, only for kind 0.
    void candidates_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("stacks");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("all") << 0 << false
                             << QStringList{"/p/DSC_1.NEF",   "/p/DSC_1.JPG",  "/p/DSC_1.PNG",
                                            "/p/DSC_1.TIF",   "/p/dsc_2.jpeg", "/p/sub/DSC_2.dng",
                                            "/p/IMG.tar.JPG", "/p/IMG.tar.cr2"};
        QTest::newRow("RAW only") << 1 << false
                                  << QStringList{"/p/DSC_1.NEF", "/p/sub/DSC_2.dng", "/p/IMG.tar.cr2"};
        QTest::newRow("JPEG only") << 2 << false
                                   << QStringList{"/p/DSC_1.JPG", "/p/dsc_2.jpeg", "/p/IMG.tar.JPG"};
        // "/p/dsc_2.jpeg" stays because the RAW of that name lies in "/p/sub". "/p/IMG.tar.JPG"
        // goes, since only the last suffix is cut and both names leave "IMG.tar".
        QTest::newRow("stacks: JPEGs beside a RAW of their name go")
            << 0 << true << QStringList{"/p/DSC_1.NEF",  "/p/DSC_1.PNG",     "/p/DSC_1.TIF",
                                        "/p/dsc_2.jpeg", "/p/sub/DSC_2.dng", "/p/IMG.tar.cr2"};
        QTest::newRow("stacks with RAW only: no effect")
            << 1 << true << QStringList{"/p/DSC_1.NEF", "/p/sub/DSC_2.dng", "/p/IMG.tar.cr2"};
        QTest::newRow("stacks with JPEG only: no effect")
            << 2 << true << QStringList{"/p/DSC_1.JPG", "/p/dsc_2.jpeg", "/p/IMG.tar.JPG"};
    }
    void candidates()
    {
        QFETCH(int, kind);
        QFETCH(bool, stacks);
        QFETCH(QStringList, shown);
        // "IMG.tar.JPG" is listed before its RAW, so folding can't rely on the RAW coming first.
        const QStringList listed{"/p/DSC_1.NEF",  "/p/DSC_1.JPG",     "/p/DSC_1.PNG",   "/p/DSC_1.TIF",
                                 "/p/dsc_2.jpeg", "/p/sub/DSC_2.dng", "/p/IMG.tar.JPG", "/p/IMG.tar.cr2"};
        QCOMPARE(candidateList(listed, kind, stacks), shown);
    }

    void stackKeysAndPaths()
    {
        // The key lower-cases the folders as well as the name, so the sets passed to isStackedJpeg
        // below hold lower-case keys without a suffix.
        QCOMPARE(stackKey("/Pics/Trip/DSC_1.NEF"), QString("/pics/trip/dsc_1"));
        QVERIFY(isStackedJpeg({"/pics/dsc_1"}, "/Pics/DSC_1.jpeg"));
        QVERIFY(!isStackedJpeg({"/pics/dsc_1"}, "/Pics/DSC_1.png"));
        QVERIFY(!isStackedJpeg({"/pics/dsc_1"}, "/Pics/Other/DSC_1.jpg"));
        // The path is normalized before the lookup, so "b/.." drops out, but unlike the stack key
        // it keeps its case.
        QVERIFY(containsPath({"/a/IMG.jpg"}, "/a/b/../IMG.jpg"));
        QVERIFY(!containsPath({"/a/IMG.jpg"}, "/a/img.jpg"));
    }

    // While the pass runs: a non-fresh rebuild of the same source keeps the
    // filtered view, any other filtered rebuild empties it, and without a
    // filter the candidates show at once.
    void whileThePassRuns_data()
    {
        QTest::addColumn<bool>("filter");
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("shows");
        QTest::newRow("typing in the search") << true << false << "/p" << int(WhileFiltering::KeepShown);
        QTest::newRow("kind changed (fresh)") << true << true << "/p" << int(WhileFiltering::ShowNothing);
        // The rebuild isn't fresh, yet the last key "/q" differs from the current "/p", so the old
        // view can't be kept.
        QTest::newRow("another source") << true << false << "/q" << int(WhileFiltering::ShowNothing);
        QTest::newRow("no filter") << false << false << "/p" << int(WhileFiltering::ShowCandidates);
    }
    void whileThePassRuns()
    {
        QFETCH(bool, filter);
        QFETCH(bool, fresh);
        QFETCH(QString, last);
        QFETCH(int, shows);
        QCOMPARE(int(whileFiltering(filter, fresh, last, sourceKey("/p", {}))), shows);
    }

    void filtersAndSources()
    {
        QVERIFY(!StripFilters{}.active());
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. Each of these checks sets a single field, which alone must make the filters
        // active.
        QVERIFY((StripFilters{{}, "barn", 0, {}}.active()));
        QVERIFY((StripFilters{{}, {}, 1, {}}.active()));
        QVERIFY((StripFilters{{}, {}, 0, "None"}.active()));
        QVERIFY((StripFilters{{"iso:100"}, {}, 0, {}}.active()));
        // A collection id takes precedence over the folder, and the prefix sets its key apart from
        // a plain path.
        QCOMPARE(sourceKey("/p", "abc"), QString("collection:abc"));
        QCOMPARE(sourceKey("/p", {}), QString("/p"));
        QCOMPARE(sourceKey({}, {}), QString());
    }

    void readingProgress()
    {
        QCOMPARE(readingProgressText(1, 3), QString("Reading 33%"));
        QCOMPARE(readingProgressText(2, 3), QString("Reading 67%"));
        QCOMPARE(readingProgressText(1, 200), QString("Reading 1%")); // 0.5 rounds away from zero
        // A total of 0 gives empty text instead of a percentage.
        QCOMPARE(readingProgressText(0, 0), QString());
    }
};

// Supplies main() for the test. The moc include after it is needed because the Q_OBJECT class is
// defined in a .cpp file.
QTEST_MAIN(ShownListTest)
#include "tst_shownlist.moc"
