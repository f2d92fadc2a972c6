// A large buffer copied on the pool: every value arrives, the tail of a size
// that is no whole number of pieces included, on one worker as on many.

#include "engine/ops/LargeBuffer.h"
#include "platform/WorkerPool.h"

#include <QtTest>

class LargeCopyTest : public QObject {
    Q_OBJECT
private slots:
    void copiesEveryValue_data()
    {
        QTest::addColumn<qlonglong>("count");
        QTest::addColumn<int>("workers");
        QTest::newRow("small: copied as it is") << qlonglong(1000) << 0;
        QTest::newRow("whole pieces") << qlonglong(std::size_t(16) << 18) << 0;
        QTest::newRow("a short last piece") << qlonglong((std::size_t(9) << 18) + 77) << 0;
        QTest::newRow("a short last piece, one worker") << qlonglong((std::size_t(9) << 18) + 77) << 1;
    }

    void copiesEveryValue()
    {
        QFETCH(qlonglong, count);
        QFETCH(int, workers);
        workers::setPoolSize(workers);
        std::vector<float> from(static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < from.size(); ++i)
            from[i] = float(i % 65521) + 0.5f;
        const std::vector<float> to = largeCopy(from);
        workers::setPoolSize(0);
        QCOMPARE(to.size(), from.size());
        QVERIFY(to == from);
    }
};

QTEST_GUILESS_MAIN(LargeCopyTest)
#include "tst_largecopy.moc"
