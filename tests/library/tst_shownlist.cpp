// The filmstrip's shown list: the filters in their order and the eight
// stable sort orders.
#include "library/ShownList.h"

#include <QTest>

using namespace thumbs;

Q_DECLARE_METATYPE(thumbs::PassFilters)

namespace {

// Pictures a..f with ratings 5, 0, -1, 3, (none), 2, labels and times.
PassFacts facts()
{
    PassFacts f;
    f.ratings = {
        {"a", {5, "Purple"}}, {"b", {0, "red"}}, {"c", {-1, ""}}, {"d", {3, "Red"}}, {"f", {2, "Odd"}}};
    f.edited = {"b", "e"};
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

class ShownListTest : public QObject {
    Q_OBJECT

private slots:
    void filtersAndOrders_data()
    {
        QTest::addColumn<PassFilters>("filters");
        QTest::addColumn<QStringList>("shown");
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
        QTest::newRow("newest first")
            << order(CaptureNewestFirst) << QStringList{"a", "d", "b", "f", "c", "e"};
        QTest::newRow("stars highest")
            << order(StarsHighestFirst) << QStringList{"a", "d", "f", "b", "e", "c"};
        QTest::newRow("stars lowest") << order(StarsLowestFirst) << QStringList{"c", "b", "e", "f", "d", "a"};
        QTest::newRow("colour label, case counts")
            << order(ColorLabel) << QStringList{"d", "a", "b", "f", "c", "e"};
        QTest::newRow("search matches nothing")
            << with([](PassFilters &f) { f.searching = true; }) << QStringList{};
        QTest::newRow("search and rules") << with([](PassFilters &f) {
            f.searching = true;
            f.searchMatches = {"a", "b", "c"};
            f.hasRules = true;
            f.ruleMatches = {"b", "c", "d"};
        }) << QStringList{"b", "c"};
        QTest::newRow("label None hides rejected")
            << with([](PassFilters &f) { f.label = "None"; }) << QStringList{"e"};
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
};

QTEST_MAIN(ShownListTest)
#include "tst_shownlist.moc"
