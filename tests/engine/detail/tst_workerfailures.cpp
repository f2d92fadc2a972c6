// A worker that cannot get its memory: the other workers finish, all are
// joined, and the first failure reaches the caller (the process goes on).

#include "DetailFixtures.h"
#include "engine/detail/Defringe.h"
#include "tests/raw/AllocationProbe.h"

#include <QtTest>

using detailfixtures::Picture;

class WorkerFailuresTest : public QObject {
    Q_OBJECT
private slots:
    // The calling thread's saved context rows fit under the limit; every
    // worker's band planes do not (600 x 1000: 163 kB of context per band, a
    // band's working rows need 2.8 MB).
    void defringeFailureReachesTheCaller_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("1 worker") << 1;
        QTest::newRow("16 workers") << 16;
    }
    void defringeFailureReachesTheCaller()
    {
        QFETCH(int, threads);
        Picture p = detailfixtures::noisyRamp(600, 1000, 1e-5, 1e-7, 1, 4);
        Defringe d;
        d.purpleAmount = 50;
        workers::setPoolSize(threads);
        bool refused = false;
        try {
            const allocationprobe::Limit limit(1'000'000);
            applyDefringe(d, p.v.data(), p.width, p.height, 600);
        } catch (const std::bad_alloc &) {
            refused = true;
        }
        workers::setPoolSize(0);
        QVERIFY(refused);
        // Without the limit the same call runs.
        applyDefringe(d, p.v.data(), p.width, p.height, 600);
    }
};

QTEST_MAIN(WorkerFailuresTest)
#include "tst_workerfailures.moc"
