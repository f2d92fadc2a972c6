#pragma once
// Undo and redo of one editable state (a still picture's Look, a video's
// settings). Each step keeps the whole state before and after with a label.
// Changes arrive through begin(); a step made with the left button held stays
// open until the button is released, and a following drag of the same control
// soon after folds into it. GUI thread only; the deferred checks run as
// single-shot timers on the owner (the context), which outlives the history.
//
// The clock, the timer scheduling and the mouse-button test are members so a
// test can drive the history without waiting.

#include <QGuiApplication>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

template <class T> class EditHistory {
public:
    struct Entry {
        std::string label;
        T before;
        T after;
        std::int64_t id = 0;
    };
    struct OpenStep {
        T before;
        std::optional<std::string> label;
        double began = 0;
        bool pressed = false;
    };
    struct Stacks {
        std::vector<Entry> undo;
        std::vector<Entry> redo;
    };
    struct Mark {
        std::size_t undoCount = 0;
        std::int64_t topId = 0;
        std::vector<Entry> redo;
    };

    static constexpr std::size_t maxSteps = 200;

    EditHistory(QObject *context, std::function<T()> capture, std::function<void(const T &)> restore,
                std::function<std::string(const T &, const T &)> describe, std::function<void()> changed)
        : context(context), capture(std::move(capture)), restore(std::move(restore)),
          describe(std::move(describe)), changed(std::move(changed))
    {
    }
    EditHistory(const EditHistory &) = delete;
    EditHistory &operator=(const EditHistory &) = delete;

    // Whether a drag is under way: the left mouse button is down.
    std::function<bool()> pressed = [] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); };
    // How long after a commit a following step may still merge, in seconds.
    double mergeWindow = 0.5;
    // Seconds on a monotonic clock.
    std::function<double()> clock = [] {
        return double(std::chrono::steady_clock::now().time_since_epoch().count()) *
               double(std::chrono::steady_clock::period::num) /
               double(std::chrono::steady_clock::period::den);
    };
    // Runs a function after ms milliseconds on the context's thread.
    std::function<void(int, std::function<void()>)> schedule = [this](int ms, std::function<void()> f) {
        QTimer::singleShot(ms, context, std::move(f));
    };

    void begin(const std::function<T()> &current)
    {
        if (!recording || open)
            return;
        open = OpenStep{current(), explicitLabel, clock(), pressed()};
        const std::uint64_t g = ++generation;
        schedule(0, [this, g] { settle(g, false); });
    }

    void commit()
    {
        ++generation;
        if (!open)
            return;
        OpenStep step = std::move(*open);
        open.reset();
        T after = capture();
        if (after == step.before)
            return;
        const std::string label = step.label ? *step.label : describe(step.before, after);
        bool merged = false;
        if (!step.label && !undoSteps.empty() && mergeable && undoSteps.back().id == mergeId &&
            mergeDeadline > step.began && undoSteps.back().label == label &&
            undoSteps.back().after == step.before) {
            Entry newest = std::move(undoSteps.back());
            undoSteps.pop_back();
            if (!(newest.before == after))
                undoSteps.push_back(Entry{label, std::move(newest.before), after, newest.id});
            merged = true;
        } else {
            undoSteps.push_back(Entry{label, std::move(step.before), after, ++lastId});
            if (undoSteps.size() > stepLimit)
                undoSteps.erase(undoSteps.begin(),
                                undoSteps.begin() + std::ptrdiff_t(undoSteps.size() - stepLimit));
        }
        if (!step.label && (merged || step.pressed) && !undoSteps.empty()) {
            mergeId = undoSteps.back().id;
            mergeDeadline = clock() + mergeWindow;
            mergeable = true;
        } else {
            mergeable = false;
        }
        redoSteps.clear();
        changed();
    }

    void perform(const std::string &label, const std::function<void()> &action)
    {
        commit();
        explicitLabel = label;
        action();
        explicitLabel.reset();
        commit();
    }

    void undo()
    {
        commit();
        if (undoSteps.empty())
            return;
        Entry e = std::move(undoSteps.back());
        undoSteps.pop_back();
        T before = e.before;
        redoSteps.push_back(std::move(e));
        mergeable = false;
        withoutRecording([&] { restore(before); });
        changed();
    }

    void redo()
    {
        commit();
        if (redoSteps.empty())
            return;
        Entry e = std::move(redoSteps.back());
        redoSteps.pop_back();
        T after = e.after;
        undoSteps.push_back(std::move(e));
        mergeable = false;
        withoutRecording([&] { restore(after); });
        changed();
    }

    void withoutRecording(const std::function<void()> &action)
    {
        const bool saved = recording;
        recording = false;
        action();
        recording = saved;
    }

    Stacks swapStacks(Stacks incoming)
    {
        commit();
        Stacks old{std::move(undoSteps), std::move(redoSteps)};
        undoSteps = std::move(incoming.undo);
        redoSteps = std::move(incoming.redo);
        // A history handed in (one read back from a file) keeps all its
        // steps: new ones push out its oldest, never the many at once.
        stepLimit = std::max(maxSteps, undoSteps.size() + redoSteps.size());
        mergeable = false;
        changed();
        return old;
    }

    Mark mark()
    {
        commit();
        return Mark{undoSteps.size(), undoSteps.empty() ? 0 : undoSteps.back().id, redoSteps};
    }

    bool discardSince(const Mark &m, const std::function<bool(const T &, const T &)> &keep)
    {
        commit();
        if (undoSteps.size() < m.undoCount || (m.undoCount > 0 && undoSteps[m.undoCount - 1].id != m.topId))
            return false;
        for (std::size_t i = m.undoCount; i < undoSteps.size(); ++i)
            if (!keep(undoSteps[i].before, undoSteps[i].after))
                return false;
        undoSteps.resize(m.undoCount);
        redoSteps = m.redo;
        mergeable = false;
        changed();
        return true;
    }

    const std::vector<Entry> &undoList() const { return undoSteps; }
    const std::vector<Entry> &redoList() const { return redoSteps; }
    bool stepOpen() const { return open.has_value(); }

private:
    void settle(std::uint64_t g, bool fromPoll)
    {
        if (g != generation || !open)
            return;
        if (pressed()) {
            schedule(30, [this, g] { settle(g, true); });
            return;
        }
        if (!fromPoll) {
            commit();
            return;
        }
        schedule(50, [this, g] {
            if (g != generation)
                return;
            if (pressed())
                settle(g, true);
            else
                commit();
        });
    }

    QObject *context;
    std::function<T()> capture;
    std::function<void(const T &)> restore;
    std::function<std::string(const T &, const T &)> describe;
    std::function<void()> changed;
    std::vector<Entry> undoSteps;
    std::vector<Entry> redoSteps;
    std::size_t stepLimit = maxSteps;
    std::optional<OpenStep> open;
    std::optional<std::string> explicitLabel;
    std::int64_t mergeId = 0;
    double mergeDeadline = 0;
    bool mergeable = false;
    bool recording = true;
    std::uint64_t generation = 0;
    std::int64_t lastId = 0;
};
