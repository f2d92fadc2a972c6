// Memory figures from the kernel's text files, in bytes, with anything
// missing or unreadable coming out as 0 (unknown) rather than a wrong number.
#include "platform/MemoryStatus.h"

#include <QtTest>

// The table-driven slots feed fixed text and numbers to the parsers and the fit check;
// thisMachine() reads the real system, where just the relations between figures can be tested.
class MemoryStatusTest : public QObject {
    Q_OBJECT
private slots:
    void meminfo_data();
    void meminfo();
    void processStatus_data();
    void processStatus();
    void fits_data();
    void fits();
    void thisMachine();
};

void MemoryStatusTest::meminfo_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint64>("available");
    QTest::addColumn<quint64>("total");

    // Kilobytes here are 1024 bytes: 9876544 kB gives 9876544 * 1024 = 10113581056.
    QTest::newRow("kernel layout") << QByteArray("MemTotal:       16318480 kB\n"
                                                 "MemFree:         1234567 kB\n"
                                                 "MemAvailable:    9876544 kB\n"
                                                 "Buffers:          123456 kB\n"
                                                 "HugePages_Total:       0\n")
                                   << quint64(10113581056ull) << quint64(16710123520ull);
    // MemFree does not stand in for the missing figure; availability stays unknown while the total
    // is still read.
    QTest::newRow("no MemAvailable (old kernel)")
        << QByteArray("MemTotal: 16318480 kB\nMemFree: 1 kB\n") << quint64(0) << quint64(16710123520ull);
    QTest::newRow("empty") << QByteArray() << quint64(0) << quint64(0);
    // The last line counts without a line feed, and a carriage return after the unit does no harm.
    QTest::newRow("no final line feed, CRLF")
        << QByteArray("MemTotal: 2 kB\r\nMemAvailable: 1 kB") << quint64(1024) << quint64(2048);
    // A name must match in full and be followed by its colon: a longer name, a prefixed one and
    // one without the colon are all passed over.
    QTest::newRow("similar names are not taken")
        << QByteArray("MemAvailableX: 5 kB\nXMemTotal: 6 kB\nMemAvailable 7 kB\n") << quint64(0)
        << quint64(0);
    QTest::newRow("not a number") << QByteArray("MemAvailable: abc kB\nMemTotal: -5 kB\n") << quint64(0)
                                  << quint64(0);
    // A unit other than kB makes the figure unknown; reading 5 MB as 5 kB or 5 bytes would be a
    // wrong number.
    QTest::newRow("unknown unit") << QByteArray("MemAvailable: 5 MB\nMemTotal: 6 kBx\n") << quint64(0)
                                  << quint64(0);
    QTest::newRow("no unit means bytes")
        << QByteArray("MemAvailable: 4096\nMemTotal: 8192\n") << quint64(4096) << quint64(8192);
    // 18014398509481983 is 2^54 - 1, and times 1024 it gives 2^64 - 1024, which still fits 64
    // bits. One more kB makes exactly 2^64, so that figure is unknown.
    QTest::newRow("largest that fits, and one more")
        << QByteArray("MemAvailable: 18014398509481983 kB\nMemTotal: 18014398509481984 kB\n")
        << quint64(18446744073709550592ull) << quint64(0);
    // Here the digits alone exceed 64 bits, before the unit is applied.
    QTest::newRow("too many digits") << QByteArray("MemTotal: 999999999999999999999999 kB\n") << quint64(0)
                                     << quint64(0);
    QTest::newRow("name only") << QByteArray("MemAvailable:") << quint64(0) << quint64(0);
}

void MemoryStatusTest::meminfo()
{
    QFETCH(QByteArray, text);
    QFETCH(quint64, available);
    QFETCH(quint64, total);
    const memstatus::SystemMemory memory = memstatus::parseMeminfo({text.constData(), size_t(text.size())});
    QCOMPARE(memory.availableBytes, available);
    QCOMPARE(memory.totalBytes, total);
}

void MemoryStatusTest::processStatus_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint64>("resident");
    QTest::addColumn<quint64>("peak");

    // The peak comes from VmHWM, the highest resident size, and not from VmPeak, which counts
    // address space: 234567 * 1024 = 240196608.
    QTest::newRow("kernel layout with tabs") << QByteArray("Name:\ttst_memorystatus\n"
                                                           "VmPeak:\t  999999 kB\n"
                                                           "VmHWM:\t  234567 kB\n"
                                                           "VmRSS:\t  123456 kB\n"
                                                           "RssAnon:\t   1000 kB\n")
                                             << quint64(126418944) << quint64(240196608);
    // Kernel threads have no user memory, so their status carries no Vm lines and both figures
    // stay 0.
    QTest::newRow("kernel thread without memory lines")
        << QByteArray("Name:\tkthreadd\nState:\tS (sleeping)\n") << quint64(0) << quint64(0);
}

void MemoryStatusTest::processStatus()
{
    QFETCH(QByteArray, text);
    QFETCH(quint64, resident);
    QFETCH(quint64, peak);
    const memstatus::ProcessMemory memory =
        memstatus::parseProcessStatus({text.constData(), size_t(text.size())});
    QCOMPARE(memory.residentBytes, resident);
    QCOMPARE(memory.peakResidentBytes, peak);
}

void MemoryStatusTest::fits_data()
{
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<quint64>("available");
    QTest::addColumn<bool>("expected");

    // The limit is inclusive: 1000 bytes fit in 1000, 1001 do not.
    QTest::newRow("exactly what is free") << quint64(1000) << quint64(1000) << true;
    QTest::newRow("one byte more") << quint64(1001) << quint64(1000) << false;
    // 60,000,000 * 160 = 9.6e9 bytes against 8 * 2^30 = 8589934592; both exceed 32 bits, so a
    // narrower type would spoil the comparison.
    QTest::newRow("60 MP at 160 B/px on 8 GiB") << quint64(9600000000ull) << quint64(8589934592ull) << false;
    // 0 available means unknown, not full, so even the largest request is let through.
    QTest::newRow("unknown availability") << ~quint64(0) << quint64(0) << true;
}

void MemoryStatusTest::fits()
{
    QFETCH(quint64, bytes);
    QFETCH(quint64, available);
    QFETCH(bool, expected);
    // The total is passed as 0 in every row: the answer has to come from the available figure.
    QCOMPARE(memstatus::fitsInAvailable(bytes, memstatus::SystemMemory{available, 0}), expected);
}

void MemoryStatusTest::thisMachine()
{
    const memstatus::SystemMemory system = memstatus::systemMemory();
    QVERIFY(system.totalBytes > 0);
    QVERIFY(system.availableBytes > 0 && system.availableBytes <= system.totalBytes);
    // This form takes no memory figures and looks them up itself. The checks above matter here,
    // because an unknown availability would make any size fit.
    QVERIFY(!memstatus::fitsInAvailable(system.totalBytes * 4));

    const memstatus::ProcessMemory process = memstatus::processMemory();
    QVERIFY(process.residentBytes > 0);
    // Both figures come from one reading; with two readings the process could grow past the
    // earlier peak in between.
    QVERIFY(process.peakResidentBytes >= process.residentBytes);
}

QTEST_GUILESS_MAIN(MemoryStatusTest)
#include "tst_memorystatus.moc"
