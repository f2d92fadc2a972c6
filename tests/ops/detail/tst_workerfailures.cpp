// A worker that cannot get its memory: the other workers finish, all are
// joined, and the first failure reaches the caller (the process goes on).

#include "DetailFixtures.h"
#include "ops/detail/Defringe.h"
#include "tests/raw/AllocationProbe.h"

#include <QtTest>

using detailfixtures::Picture;

class WorkerFailuresTest : public QObject {
    Q_OBJECT
private slots:
    // The calling thread's band plan fits under the limit; the new rows that
    // every worker holds aside for its band do not (600 x 1000: 163 kB for
    // the first band, 326 kB for the others).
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
            const allocationprobe::Limit limit(100'000);
            applyDefringe(d, p.v.data(), p.width, p.height, 600);
        } catch (const std::bad_alloc &) {
            refused = true;
        }
        workers::setPoolSize(0);
        QVERIFY(refused);
        // Without the limit the same call runs.
        applyDefringe(d, p.v.data(), p.width, p.height, 600);
    }

    // Radii from a long side far beyond the picture's own reach past it: no
    // request may be larger than the picture.
    void defringeAllocatesNoMoreThanThePicture()
    {
        Picture p = detailfixtures::noisyRamp(40, 300, 1e-5, 1e-7, 1, 4);
        Defringe d;
        d.purpleAmount = 50;
        d.edgeHalo = 50;
        d.edgeWidth = 100;
        const size_t pictureBytes = p.v.size() * sizeof(float);
        for (int longSide : {6000, 1 << 30}) {
            const allocationprobe::Limit limit(pictureBytes);
            applyDefringe(d, p.v.data(), p.width, p.height, longSide);
            QVERIFY2(allocationprobe::largest <= pictureBytes,
                     qPrintable(QString::number(allocationprobe::largest)));
        }
    }
};

QTEST_MAIN(WorkerFailuresTest)
#include "tst_workerfailures.moc"
