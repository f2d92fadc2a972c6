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
// form is kept every `spacing()` states, so a state is built from the kept
// one before it and the differences since, folded into one change. A kept
// form shares with the one before it what did not change, but copies each
// object that did, with its text: a step that sets a short value beside a
// long string copies the string. So the kept forms are spaced to copy at
// most maxCheckpointBytes in all, from every 16 states for a history of
// small objects to a single form (the first) for one whose every step
// rewrites a huge one.
class SavedSteps {
public:
    static constexpr int checkpointEvery = 16;
    static constexpr qsizetype maxCheckpointBytes = 64 * 1024 * 1024;

    SavedSteps(QJsonObject first, std::vector<QJsonObject> changes);

    // States: the first and one after each difference.
    int count() const { return int(changes.size()) + 1; }
    // The history form of state `index` (0 is the first).
    QJsonObject form(int index) const;
    // The difference from state `index` - 1 to state `index` (1 ..).
    const QJsonObject &change(int index) const { return changes[size_t(index) - 1]; }
    // States between kept forms, and the bytes the kept forms after the
    // first copied.
    int spacing() const { return every; }
    qsizetype checkpointBytes() const { return copied; }

private:
    // Keeps a form every `every` states, unless they would copy more than
    // the bound; false then, with none but the first kept.
    bool keepForms(const QJsonObject &first);

    std::vector<QJsonObject> changes;
    std::vector<QJsonObject> checkpoints;
    int every = checkpointEvery;
    qsizetype copied = 0;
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

    // The Look made while editing; none for a saved state.
    const Look *builtLook() const { return built.get(); }
    // Whether both are built Looks with equal masks (a saved state is never
    // built for this). Equal masks write equal text, so a difference of the
    // two history forms leaves them out.
    bool sameBuiltMasks(const HistoryLook &other) const
    {
        return built && other.built &&
               (built == other.built || built->recipe.masks == other.built->recipe.masks);
    }
    // The history form without the recipe's masks, for a built Look: a
    // difference with another state of the same masks needs no more, and
    // the masks' tree can be many times the file's text.
    QJsonObject historyFormWithoutMasks() const;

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
