#pragma once
// A Look as an undo step holds it. A step made while editing holds its Look,
// shared by every copy of the step. A step read back from an edits file holds
// only its place in the saved history, whose differences stay as the file
// gave them; its Look is built each time it is asked for. So a long saved
// history costs about its text in memory, not a whole Look per step, and
// opening a picture builds one Look of it, not thousands.

#include "recipe/Look.h"

#include <QJsonObject>
#include <memory>
#include <optional>
#include <vector>

// The states of a history read from an edits file: the history form of the
// first, and the difference of each one from the one before, as read. The
// running form is kept every `checkpointEvery` states (sharing what did not
// change with the one before), so a state is rebuilt from a few differences.
class SavedSteps {
public:
    static constexpr int checkpointEvery = 16;

    SavedSteps(QJsonObject first, std::vector<QJsonObject> changes);

    // States: the first and one after each difference.
    int count() const { return int(changes.size()) + 1; }
    // The history form of state `index` (0 is the first).
    QJsonObject form(int index) const;
    // The difference from state `index` - 1 to state `index` (1 ..).
    const QJsonObject &change(int index) const { return changes[size_t(index) - 1]; }

private:
    std::vector<QJsonObject> changes;
    std::vector<QJsonObject> checkpoints;
};

class HistoryLook {
public:
    HistoryLook() : HistoryLook(Look{}) {}
    // A Look made while editing (implicit: the history captures Looks).
    HistoryLook(Look look) : built(std::make_shared<const Look>(std::move(look))) {}
    // State `index` of a saved history.
    HistoryLook(std::shared_ptr<const SavedSteps> saved, int index) : saved(std::move(saved)), index(index) {}

    // The Look; a saved state is read as the edits-file reader reads any
    // Look, and built anew on each call.
    Look value() const;
    // The form the history file stores (lookToHistoryJson); a saved state
    // gives the form it was read as.
    QJsonObject historyForm() const;
    // The stored difference that leads to this state from `previous`, when
    // both are successive states of one saved history.
    std::optional<QJsonObject> savedChangeFrom(const HistoryLook &previous) const;

    // Whether this is a built Look equal to `look` (a saved state is never
    // built for this).
    bool holds(const Look &look) const { return built && *built == look; }

    // Equal Looks (built when they must be).
    bool operator==(const HistoryLook &other) const;

private:
    std::shared_ptr<const Look> built;
    std::shared_ptr<const SavedSteps> saved;
    int index = 0;
};
