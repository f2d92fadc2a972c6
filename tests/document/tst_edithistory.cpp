// The undo history driven by a scripted clock, timer queue and mouse button:
// no test waits for a real timer.

#include "recipe/UndoHistory.h"

#include <QObject>
#include <QTest>

#include <algorithm>
#include <functional>

namespace {

// Drives an EditHistory<int> whose document is one integer, with the clock, button state and timer
// queue held in plain fields. A script first calls begin, which gets a reader for the state, then
// assigns the new value, then calls advance so that queued callbacks can close the step. The order
// matters, because a begin made after the assignment would see the new value as the old one.
// Results are compared as short strings such as "A:0>1", built from the undo and redo lists. Each
// test function makes its own harness, so it starts at state 0 and time 100.
struct Harness {
    QObject context;
    int state = 0;
    std::string control = "A"; // the control the next change is made with
    double now = 100;
    bool down = false;
    int changedCalls = 0;
    struct Due {
        double at;
        // Breaks ties between timers due at the same moment, so they run in the order they were
        // scheduled.
        int order;
        std::function<void()> run;
    };
    std::vector<Due> queue;
    int queued = 0;
    // The callbacks capture this and read the fields above, so the harness has to stay at one
    // address while the history is in use.
    EditHistory<int> h{&context, [this] { return state; }, [this](const int &s) { state = s; },
                       [this](const int &, const int &) { return control; }, [this] { ++changedCalls; }};

    Harness()
    {
        h.clock = [this] { return now; };
        h.pressed = [this] { return down; };
        // Delays arrive in milliseconds while the clock counts seconds: 50 ms scheduled at 100 is
        // due at 100.05. Nothing runs here, only advance runs queued work.
        h.schedule = [this](int ms, std::function<void()> f) {
            queue.push_back({now + ms / 1000.0, queued++, std::move(f)});
        };
        // The table rows depend on this value. Back-to-back drags with a 0.1 s pause begin 0.2 s
        // after the last release, inside the window; a pause of 1.0 s makes that 1.1 s, outside
        // it.
        h.mergeWindow = 0.4;
    }

    // Runs the timers due within the next seconds, in time order.
    void advance(double seconds)
    {
        const double end = now + seconds;
        for (;;) {
            // Searched afresh on each pass, because a callback may queue another timer that is
            // also due before the end.
            auto next = std::min_element(queue.begin(), queue.end(), [](const Due &a, const Due &b) {
                return a.at < b.at || (a.at == b.at && a.order < b.order);
            });
            if (next == queue.end() || next->at > end)
                break;
            // Moved out and erased before it runs: the callback may push to the queue, which can
            // invalidate the iterator and move the entries.
            Due due = std::move(*next);
            queue.erase(next);
            // A timer already overdue runs at the present time, so the clock never goes backwards.
            now = std::max(now, due.at);
            due.run();
        }
        now = end;
    }

    // A change made with a key or a typed value.
    void key(int value, const std::string &label = "A")
    {
        control = label;
        h.begin([this] { return state; });
        state = value;
        // Advancing by zero runs what is due now and leaves later timers queued, like one turn of
        // the event loop.
        advance(0);
    }

    // A change made by dragging: the button held for a while, then released.
    void drag(int value, const std::string &label = "A")
    {
        control = label;
        down = true;
        h.begin([this] { return state; });
        state = value;
        // The clock moves with the button still down, so polls run during the hold; the 0.1 s
        // after the release lets the step close.
        advance(0.2);
        down = false;
        advance(0.1);
    }

    QString undoText() const { return text(h.undoList()); }
    QString redoText() const { return text(h.redoList()); }

    static QString text(const std::vector<EditHistory<int>::Entry> &list)
    {
        QStringList parts;
        for (const auto &e : list)
            parts
                << QStringLiteral("%1:%2>%3").arg(QString::fromStdString(e.label)).arg(e.before).arg(e.after);
        return parts.join(',');
    }
};

using Script = std::function<void(Harness &)>;

} // namespace

// QTest data columns need a type known to the meta-type system. The macro specialises a Qt
// template, so it stands at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Script)

class EditHistoryTest : public QObject {
    Q_OBJECT
private slots:
    void steps_data();
    void steps();
    void cap();
    void performClosesAtOnce();
    void undoRedo();
    void staleSettleDoesNothing();
    void swapMarkDiscard();
};

void EditHistoryTest::steps_data()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<QString>("undo");
    QTest::addColumn<QString>("redo");

    QTest::newRow("a key change commits on the next turn") << Script([](Harness &t) { t.key(1); }) << "A:0>1"
                                                           << "";
    QTest::newRow("changes before the event loop runs fall into one step") << Script([](Harness &t) {
        t.h.begin([&] { return t.state; });
        t.state = 1;
        // The step is already open, so this second begin must not replace the starting value 0
        // with 1.
        t.h.begin([&] { return t.state; });
        t.state = 2;
        t.advance(0);
    }) << "A:0>2"
                                                                           << "";
    QTest::newRow("an unchanged state records nothing and keeps the redo list") << Script([](Harness &t) {
        t.key(1);
        t.h.undo();
        // The undo brought the state back to 0, so this sets the value it already has.
        t.key(0);
    }) << ""
                                                                                << "A:0>1";
    QTest::newRow("three quick drags of one control are one step") << Script([](Harness &t) {
        t.drag(1);
        t.advance(0.1);
        t.drag(2);
        t.advance(0.1);
        t.drag(3);
    }) << "A:0>3"
                                                                   << "";
    QTest::newRow("a drag begun after the window is a step of its own") << Script([](Harness &t) {
        t.drag(1);
        t.advance(0.1);
        t.drag(2);
        t.advance(1.0);
        t.drag(3);
    }) << "A:0>2,A:2>3"
                                                                        << "";
    QTest::newRow("drags of two controls stay apart") << Script([](Harness &t) {
        t.drag(1, "A");
        t.advance(0.1);
        t.drag(2, "B");
    }) << "A:0>1,B:1>2"
                                                      << "";
    QTest::newRow("a drag away and back leaves nothing") << Script([](Harness &t) {
        t.control = "A";
        t.down = true;
        t.h.begin([&] { return t.state; });
        t.state = 5;
        t.advance(0.1);
        t.state = 0;
        t.down = false;
        t.advance(0.1);
    }) << ""
                                                         << "";
    QTest::newRow("two merged drags that cancel out leave nothing") << Script([](Harness &t) {
        t.drag(5);
        t.advance(0.1);
        // The second drag turns 0>5 into 0>0, and a merged step with equal ends has to be removed,
        // not kept.
        t.drag(0);
    }) << ""
                                                                    << "";
    QTest::newRow("a key change merges into a drag's step within the window") << Script([](Harness &t) {
        t.drag(1);
        t.key(2);
    }) << "A:0>2"
                                                                              << "";
    QTest::newRow("a key change after a key change never merges") << Script([](Harness &t) {
        t.key(1);
        t.key(2);
    }) << "A:0>1,A:1>2"
                                                                  << "";
    QTest::newRow("a step right after an undo never merges") << Script([](Harness &t) {
        t.drag(1);
        t.drag(2);
        t.h.undo();
        // The first two drags merged into 0>2 and the undo returned to 0, so this drag starts from
        // 0 although it is well inside the window.
        t.drag(3);
    }) << "A:0>3"
                                                             << "";
    QTest::newRow("a labelled step ends the merging before it") << Script([](Harness &t) {
        t.drag(1);
        t.h.perform("Reset", [&] {
            t.h.begin([&] { return t.state; });
            t.state = 0;
        });
        // Same control and still within the window of the first drag, yet the Reset step between
        // them keeps the two apart.
        t.drag(1);
    }) << "A:0>1,Reset:1>0,A:0>1"
                                                                << "";
    QTest::newRow("a new step after an undo empties the redo list") << Script([](Harness &t) {
        t.key(1);
        t.key(2);
        t.h.undo();
        t.key(7);
    }) << "A:0>1,A:1>7"
                                                                    << "";
    QTest::newRow("restoring records no step") << Script([](Harness &t) {
        t.key(1);
        t.h.withoutRecording([&] {
            t.h.begin([&] { return t.state; });
            t.state = 9;
        });
        // Gives a step wrongly opened by the inner begin time to close and show up in the list.
        t.advance(0.1);
    }) << "A:0>1"
                                               << "";
}

void EditHistoryTest::steps()
{
    QFETCH(Script, script);
    QFETCH(QString, undo);
    QFETCH(QString, redo);
    Harness t;
    script(t);
    QCOMPARE(t.undoText(), undo);
    QCOMPARE(t.redoText(), redo);
}

void EditHistoryTest::cap()
{
    Harness t;
    // Key changes never merge, so this makes 201 steps, 0>1 to 200>201. The cap of 200 drops the
    // oldest, leaving 1>2 in front.
    for (int i = 1; i <= 201; ++i)
        t.key(i);
    QCOMPARE(t.h.undoList().size(), std::size_t(200));
    QCOMPARE(t.h.undoList().front().before, 1);
    QCOMPARE(t.h.undoList().back().after, 201);
    // Installed lists are not trimmed.
    EditHistory<int>::Stacks big;
    for (int i = 0; i < 250; ++i)
        big.undo.push_back({"A", i, i + 1, i + 1});
    t.h.swapStacks(big);
    QCOMPARE(t.h.undoList().size(), std::size_t(250));
}

void EditHistoryTest::performClosesAtOnce()
{
    Harness t;
    t.h.perform("Nothing", [] {});
    QVERIFY(t.h.undoList().empty());
    QCOMPARE(t.changedCalls, 0);

    // A held button would keep an ordinary step open; perform has to close its own without the
    // clock moving.
    t.down = true;
    t.h.perform("Auto Crop", [&] {
        t.h.begin([&] { return t.state; });
        t.state = 4;
    });
    QCOMPARE(t.undoText(), QStringLiteral("Auto Crop:0>4"));
    QVERIFY(!t.h.stepOpen());
}

void EditHistoryTest::undoRedo()
{
    Harness t;
    t.h.undo();
    QCOMPARE(t.changedCalls, 0);
    t.key(1);
    t.key(2);
    // Later calls are counted from here, leaving out those made by the two key changes. Two undos
    // and one redo then add exactly three.
    const int before = t.changedCalls;
    t.h.undo();
    QCOMPARE(t.state, 1);
    QCOMPARE(t.redoText(), QStringLiteral("A:1>2"));
    t.h.undo();
    QCOMPARE(t.state, 0);
    t.h.redo();
    QCOMPARE(t.state, 1);
    QCOMPARE(t.undoText(), QStringLiteral("A:0>1"));
    QCOMPARE(t.redoText(), QStringLiteral("A:1>2"));
    QCOMPARE(t.changedCalls, before + 3);
    // The restored state's own handlers record nothing.
    QVERIFY(!t.h.stepOpen());
}

void EditHistoryTest::staleSettleDoesNothing()
{
    Harness t;
    t.down = true;
    t.h.begin([&] { return t.state; });
    t.state = 1;
    t.advance(0.05);
    t.h.commit(); // closed by other means while its poll is queued
    QCOMPARE(t.undoText(), QStringLiteral("A:0>1"));
    // Opened at 100.05, the moment of the commit, so a callback left over from the first step can
    // fall due while this one is open.
    t.h.begin([&] { return t.state; });
    t.state = 2;
    t.advance(0.5); // still held: the old poll must not close the new step
    QVERIFY(t.h.stepOpen());
    t.down = false;
    t.advance(0.2);
    QVERIFY(!t.h.stepOpen());
}

void EditHistoryTest::swapMarkDiscard()
{
    Harness t;
    t.key(1);
    const auto m = t.h.mark();
    t.key(2, "Crop");
    t.key(3, "Crop");
    // The predicate accepts 1>2 but rejects 2>3. One refusal keeps everything, so all three steps
    // remain.
    QVERIFY(!t.h.discardSince(m, [](const int &, const int &after) { return after != 3; }));
    QCOMPARE(t.h.undoList().size(), std::size_t(3));
    QVERIFY(t.h.discardSince(m, [](const int &, const int &) { return true; }));
    QCOMPARE(t.undoText(), QStringLiteral("A:0>1"));

    // A history rewritten before the mark refuses.
    const auto m2 = t.h.mark();
    t.h.undo();
    // The list again holds one step, as it did at the mark, but it is now B:0>5 instead of A:0>1.
    // Comparing lengths alone would miss the change.
    t.key(5, "B");
    QVERIFY(!t.h.discardSince(m2, [](const int &, const int &) { return true; }));

    // Swapping in empty stacks hands back the previous ones, so the caller can keep them and
    // install them again later.
    const auto old = t.h.swapStacks({});
    QCOMPARE(Harness::text(old.undo), QStringLiteral("B:0>5"));
    QVERIFY(t.h.undoList().empty());
}

// Nothing here needs a display, so the main without a GUI application is enough. The moc output is
// included below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(EditHistoryTest)
#include "tst_edithistory.moc"
