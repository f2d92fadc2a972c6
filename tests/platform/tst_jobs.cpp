// Background jobs: work started at once never waits behind a full pool, its
// result and its failure reach the caller, and a failing job does not end
// the process.
#include "platform/Jobs.h"

#include <QImage>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

class TestJobs : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { QVERIFY(jobs::waitForAll(20000)); }

    // Every thread of the pool waits for a job started at once: the
    // pipeline's case, where a queued job would never run.
    void startNowRunsBesideAFullPool()
    {
        const int size = QThreadPool::globalInstance()->maxThreadCount();
        std::promise<void> release;
        const std::shared_future<void> released = release.get_future().share();
        std::atomic<int> waiting{0};
        for (int i = 0; i < size; ++i)
            jobs::start([&waiting, released] {
                ++waiting;
                released.wait_for(std::chrono::seconds(20));
            });
        QTRY_COMPARE(waiting.load(), size);
        std::future<int> answer = jobs::startedNow([released] {
            return released.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? 0 : 42;
        });
        const bool inTime = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        release.set_value();
        QVERIFY(inTime);
        QCOMPARE(answer.get(), 42);
    }

    // Every thread of the pool waits for work started at once, and that work
    // converts an image, which Qt splits over the same pool: the waits give
    // their places back, so the conversion and then every job finish.
    void waitsGiveThePoolBackToTheWorkTheyWaitFor()
    {
        const int size = QThreadPool::globalInstance()->maxThreadCount();
        QImage picture(1600, 1200, QImage::Format_RGB32);
        picture.fill(qRgb(200, 120, 40));
        std::promise<void> allWaiting;
        const std::shared_future<void> started = allWaiting.get_future().share();
        std::atomic<int> waiting{0}, converted{0};
        for (int i = 0; i < size; ++i)
            jobs::start([&, started] {
                ++waiting;
                std::future<QImage> rgb = jobs::startedNow([&picture, started] {
                    started.wait();
                    return picture.convertToFormat(QImage::Format_RGB888);
                });
                jobs::waitFor(rgb);
                if (rgb.get().pixel(5, 5) == qRgb(200, 120, 40))
                    ++converted;
            });
        QTRY_COMPARE(waiting.load(), size);
        allWaiting.set_value();
        QVERIFY(jobs::waitForAll(20000));
        QCOMPARE(converted.load(), size);
    }

    void resultsAndFailuresReachTheCaller()
    {
        std::future<int> failing = jobs::startedNow([]() -> int { throw std::runtime_error("no luck"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, failing.get());

        // A queued job that throws is logged and the pool goes on.
        QTest::ignoreMessage(QtWarningMsg, "A background job failed: no luck");
        jobs::start([] { throw std::runtime_error("no luck"); });
        QVERIFY(jobs::waitForAll(20000));
        std::atomic<bool> ran{false};
        jobs::start([&ran] { ran = true; });
        QVERIFY(jobs::waitForAll(20000));
        QVERIFY(ran.load());
        QCOMPARE(jobs::running(), 0);
    }
};

QTEST_GUILESS_MAIN(TestJobs)
#include "tst_jobs.moc"
