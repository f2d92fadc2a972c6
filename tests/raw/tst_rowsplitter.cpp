// Row splitter and reconstruction workers: bands, coverage and failures.
#include "engine/ops/RowSplitter.h"
#include "raw/Workers.h"

#include <QtTest>

#include <atomic>
#include <stdexcept>
#include <thread>

using Bands = std::vector<std::pair<int, int>>;
// Registers the type with Qt's meta-type system, so that addColumn and QFETCH can carry it through
// a test table. The alias keeps the comma between the template arguments out of the macro.
Q_DECLARE_METATYPE(Bands)

class RowSplitterTest : public QObject {
    Q_OBJECT
private slots:
    void bands_data();
    void bands();
    void everyRowOnce_data();
    void everyRowOnce();
    void throwingBandStillJoinsAndReports();
    void workersRunEachIndexAndReportFirstError();
    void workerThreadCountIsClamped();
};

void RowSplitterTest::bands_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("threads");
    QTest::addColumn<Bands>("expected");
    QTest::newRow("5 rows on 8 threads") << 5 << 8 << Bands{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}};
    // 100 / 8 is 12.5, rounded up to 13 rows a band: seven full bands cover 91 rows and the last
    // one takes the remaining 9.
    QTest::newRow("100 rows on 8 threads")
        << 100 << 8 << Bands{{0, 13}, {13, 26}, {26, 39}, {39, 52}, {52, 65}, {65, 78}, {78, 91}, {91, 100}};
    QTest::newRow("no rows") << 0 << 8 << Bands{};
    QTest::newRow("negative rows") << -4 << 8 << Bands{};
    // hardware_concurrency() may return 0 when the count is unknown; the rows then form a single
    // band.
    QTest::newRow("no threads reported") << 3 << 0 << Bands{{0, 3}};
    // Rounding up gives 3 rows a band, so three bands cover everything and the fourth thread gets
    // none, rather than an empty band.
    QTest::newRow("9 rows on 4 threads") << 9 << 4 << Bands{{0, 3}, {3, 6}, {6, 9}};
}

void RowSplitterTest::bands()
{
    QFETCH(int, rows);
    QFETCH(int, threads);
    QFETCH(Bands, expected);
    QCOMPARE(rowBands(rows, threads), expected);
}

void RowSplitterTest::everyRowOnce_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("7") << 7;
    QTest::newRow("1001") << 1001;
}

void RowSplitterTest::everyRowOnce()
{
    QFETCH(int, rows);
    // The counters are atomic because bands may run on different threads.
    std::vector<std::atomic<int>> seen(std::size_t(std::max(rows, 1)));
    std::atomic<int> calls{0};
    parallelRows(rows, [&](int first, int last) {
        ++calls;
        for (int y = first; y < last; ++y)
            ++seen[std::size_t(y)];
    });
    // Without rows the callback must not run at all, not even with an empty band.
    if (rows == 0)
        QCOMPARE(calls.load(), 0);
    for (int y = 0; y < rows; ++y)
        QCOMPARE(seen[std::size_t(y)].load(), 1);
}

void RowSplitterTest::throwingBandStillJoinsAndReports()
{
    // The band holding row 0 fails; every other band still runs to its end and
    // the failure reaches the caller instead of ending the process.
    const int rows = 64;
    std::vector<std::atomic<int>> seen(rows);
    bool thrown = false;
    try {
        parallelRows(rows, [&](int first, int last) {
            if (first == 0)
                throw std::runtime_error("band failed");
            for (int y = first; y < last; ++y)
                ++seen[std::size_t(y)];
        });
    } catch (const std::runtime_error &e) {
        thrown = true;
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("band failed"));
    }
    QVERIFY(thrown);
    // Recomputes where the failing band ended, which assumes that parallelRows splits by the same
    // thread count. With 8 threads the check starts at row 8; with a single band it starts at 64
    // and checks nothing.
    const auto bands = rowBands(rows, int(std::thread::hardware_concurrency()));
    for (int y = bands.front().second; y < rows; ++y)
        QCOMPARE(seen[std::size_t(y)].load(), 1);
}

void RowSplitterTest::workersRunEachIndexAndReportFirstError()
{
    std::vector<std::atomic<int>> ran(5);
    runWorkers(5, [&](int t) { ++ran[std::size_t(t)]; });
    for (auto &r : ran)
        QCOMPARE(r.load(), 1);

    std::atomic<int> finished{0};
    // Worker 2 throws before it counts itself, so 3 proves both that the others were not cut short
    // and that runWorkers waited for them before rethrowing.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runWorkers(4, [&](int t) {
                                 if (t == 2)
                                     throw std::runtime_error("worker failed");
                                 ++finished;
                             }));
    QCOMPARE(finished.load(), 3);
    runWorkers(0, [](int) { QFAIL("no worker may run"); });
}

void RowSplitterTest::workerThreadCountIsClamped()
{
    const int count = reconstructionThreadCount();
    QVERIFY(count >= 1 && count <= 16);
    const int hardware = int(std::thread::hardware_concurrency());
    // An unknown count (0) or one above 16 is held only to the range check above.
    if (hardware >= 1 && hardware <= 16)
        QCOMPARE(count, hardware);
}

QTEST_GUILESS_MAIN(RowSplitterTest)
#include "tst_rowsplitter.moc"
