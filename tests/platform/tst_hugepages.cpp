/*
 * Checks three things about huge pages: the GLIBC_TUNABLES text that asks malloc for them, the
 * arithmetic that finds the whole huge pages inside a byte range, and the re-run of a program with
 * that text in its environment. The first two call the hugepages functions directly on table rows.
 * The third starts a separate probe program with a prepared environment and reads back, line by
 * line, what the probe saw. That test is skipped unless the kernel is in its madvise mode.
 */
#include "platform/HugePages.h"

#include <QFile>
#include <QProcess>
#include <QtTest>
#include <cstdint>

class TestHugePages : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by the _data suffix and runs the slot once per row.
    void asksKeepingTheUsersSettings_data();
    void asksKeepingTheUsersSettings();
    void reRunsOnceWithArgumentsIntact_data();
    void reRunsOnceWithArgumentsIntact();
    void wholePagesOnlyInside_data();
    void wholePagesOnlyInside();
};

void TestHugePages::asksKeepingTheUsersSettings_data()
{
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<bool>("unset");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("unset") << QByteArray() << true << QByteArray("glibc.malloc.hugetlb=1");
    // Set but empty gives the same text as unset, with no stray colon in front.
    QTest::newRow("empty") << QByteArray("") << false << QByteArray("glibc.malloc.hugetlb=1");
    QTest::newRow("other setting kept") << QByteArray("glibc.malloc.arena_max=2") << false
                                        << QByteArray("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
    // An empty result means there is nothing to ask: a hugetlb setting that is already there wins,
    // whatever its value.
    QTest::newRow("user chose off") << QByteArray("glibc.malloc.hugetlb=0") << false << QByteArray();
    QTest::newRow("already asked") << QByteArray("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1") << false
                                   << QByteArray();
}

void TestHugePages::asksKeepingTheUsersSettings()
{
    QFETCH(QByteArray, current);
    QFETCH(bool, unset);
    QFETCH(QByteArray, expected);
    // constData() of a null QByteArray still points at an empty string, so the unset case needs
    // its own flag to pass a real nullptr.
    QCOMPARE(QByteArray::fromStdString(hugepages::tunablesAsking(unset ? nullptr : current.constData())),
             expected);
}

// Offsets and lengths in bytes from a huge-page boundary; the pages expected
// as (first page index, count).
void TestHugePages::wholePagesOnlyInside_data()
{
    constexpr qint64 page = qint64(hugepages::kHugePage);
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("firstPage");
    QTest::addColumn<qint64>("count");
    QTest::newRow("aligned, exact") << qint64(0) << 3 * page << qint64(0) << qint64(3);
    QTest::newRow("aligned, a byte short") << qint64(0) << 3 * page - 1 << qint64(0) << qint64(2);
    // The range is [1, 3 * page + 1): page 0 lacks its first byte and page 3 has just one, which
    // leaves pages 1 and 2.
    QTest::newRow("starts a byte in") << qint64(1) << 3 * page << qint64(1) << qint64(2);
    QTest::newRow("straddles one boundary") << page / 2 << page << qint64(0) << qint64(0);
    // The range runs from half a page to exactly 3 * page, so pages 1 and 2 are whole.
    QTest::newRow("ends on a boundary") << page / 2 << 2 * page + page / 2 << qint64(1) << qint64(2);
    QTest::newRow("empty") << qint64(0) << qint64(0) << qint64(0) << qint64(0);
}

void TestHugePages::wholePagesOnlyInside()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, bytes);
    QFETCH(qint64, firstPage);
    QFETCH(qint64, count);
    // Addresses only: nothing is touched.
    char *const base = reinterpret_cast<char *>(std::uintptr_t(64) * hugepages::kHugePage);
    // base lies 64 huge pages up, so it is aligned and not null, and offset alone decides the
    // alignment.
    const hugepages::WholePages pages = hugepages::wholePagesIn(base + offset, std::size_t(bytes));
    QCOMPARE(qint64(pages.count), count);
    // With no whole page, first has no expected value; the 0 in those rows is a filler.
    if (count > 0)
        QCOMPARE(pages.first - base, firstPage * qint64(hugepages::kHugePage));
    QCOMPARE(hugepages::wholePagesIn(nullptr, std::size_t(bytes)).count, std::size_t(0));
}

void TestHugePages::reRunsOnceWithArgumentsIntact_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("expected");
    QTest::newRow("fresh start") << QString() << QStringLiteral("glibc.malloc.hugetlb=1");
    QTest::newRow("user's settings kept")
        << QStringLiteral("glibc.malloc.arena_max=2")
        << QStringLiteral("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
    // Equal columns mark the row in which no second run is expected.
    QTest::newRow("user chose off") << QStringLiteral("glibc.malloc.hugetlb=0")
                                    << QStringLiteral("glibc.malloc.hugetlb=0");
}

void TestHugePages::reRunsOnceWithArgumentsIntact()
{
    QFETCH(QString, current);
    QFETCH(QString, expected);
    // The kernel puts brackets round the mode in force, so "[madvise]" matches the selected mode
    // and not a mere mention.
    QFile mode(QStringLiteral("/sys/kernel/mm/transparent_hugepage/enabled"));
    if (!mode.open(QIODevice::ReadOnly) || !mode.readAll().contains("[madvise]"))
        QSKIP("the system does not hand out huge pages on request");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from the shell running the tests would otherwise leak into the rows.
    environment.remove(QStringLiteral("GLIBC_TUNABLES"));
    if (!current.isEmpty())
        environment.insert(QStringLiteral("GLIBC_TUNABLES"), current);
    QProcess probe;
    probe.setProcessEnvironment(environment);
    // A blank, an empty argument and a non-ASCII letter would show any re-splitting or re-encoding
    // on the way.
    const QStringList arguments{QStringLiteral("two words"), QString(), QStringLiteral("--flag=ü")};
    probe.start(QStringLiteral(HUGEPAGES_PROBE), arguments);
    QVERIFY(probe.waitForStarted());
    // Read while the probe runs, as QProcess forgets the id afterwards. The probe must print the
    // same id, so the second run replaces the process instead of starting a child.
    const qint64 started = probe.processId();
    QVERIFY(probe.waitForFinished(10000));
    QCOMPARE(probe.exitCode(), 0);

    const QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n');
    // Three lines of facts, three arguments and the empty piece after the last line feed make 7.
    QCOMPARE(lines.size(), 3 + arguments.size() + 1);
    QCOMPARE(lines.at(0).toLongLong(), started);
    QCOMPARE(lines.at(1), expected);
    // The first two rows change the setting and must report /proc/self/exe; the third keeps the
    // path it was started by.
    QCOMPARE(lines.at(2),
             expected == current ? QStringLiteral(HUGEPAGES_PROBE) : QStringLiteral("/proc/self/exe"));
    QCOMPARE(lines.mid(3, arguments.size()), arguments);
    // The run again comes before any start-up code: the libraries' (and the
    // program's own) initialisers run once, not in both runs.
    QCOMPARE(QString::fromUtf8(probe.readAllStandardError()).count(QStringLiteral("start-up code ran")), 1);
}

QTEST_GUILESS_MAIN(TestHugePages)
#include "tst_hugepages.moc"
