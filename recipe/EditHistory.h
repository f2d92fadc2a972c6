#pragma once
// The undo history as the edits file keeps it: the Look before the first
// step, then each step's label with the difference from the step before,
// held under 512 KiB of compact JSON by folding the oldest undo steps into
// the starting Look. A history read back keeps its steps as the differences
// the file gives (HistoryLook), bounded by what it may hold in memory.

#include "recipe/HistoryLook.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

struct HistoryRecord {
    struct Step {
        std::string name; // the step's label, UTF-8
        HistoryLook look; // the Look after the step

        bool operator==(const Step &) const = default;
    };

    HistoryLook base;        // the Look before the first step
    std::vector<Step> steps; // oldest first: undo steps, then redo steps
    int position = 0;        // steps applied; those from here on can be redone

    bool operator==(const HistoryRecord &) const = default;
};

// The largest history written without dropping undo steps.
inline constexpr qsizetype historyCapBytes = 512 * 1024;
// What a history read back holds at most: its steps, and the compact text of
// their differences, which is what it keeps in memory. Far above what the
// capped writer makes; a file holding more is read cut back.
inline constexpr int maxHistorySteps = 10'000;
inline constexpr qsizetype maxHistoryStepBytes = 8 * 1024 * 1024;

// The "history" object for a record (empty when it has no steps). Steps read
// back are written with the differences they were read with.
// `folded` gives how many undo steps the cap folded into the base.
QJsonObject historyToJson(const HistoryRecord &record, int *folded = nullptr);
// The same history as its compact text (empty when it has no steps), the
// bytes QJsonDocument writes for historyToJson; a base of masks is written
// one mask at a time, never as its tree.
QByteArray historyToCompactText(const HistoryRecord &record, int *folded = nullptr);
// A record from a "history" object; none when it is missing or broken. A
// history of more steps or more text than the reader holds is cut back to
// the steps nearest its position (the oldest undo steps first, then the
// last redo steps), with a note on it in `cuts` when given. The steps'
// Looks are built only when asked for.
std::optional<HistoryRecord> historyFromJson(const QJsonObject &history,
                                             std::vector<std::string> *cuts = nullptr);
// The notes historyFromJson gives on cutting a history, without reading it.
std::vector<std::string> historyCuts(const QJsonObject &history);

// Saves the current Look with the history, keeping the file's snapshots.
// Throws "Could not save the edits of %1: %2" as saveEdits does. Undo steps
// the cap folds are named on standard error and in `note`, with where the
// save went when it had to go to the fallback file.
// `keepFirst` is kept whole before it is written over, as saveEditsParts says.
QString saveEditsWithHistory(const QString &picture, const Look &look, const HistoryRecord &record,
                             QString *note = nullptr, const QString &keepFirst = {});
// The history saved for the picture, or none. Never fails; the reader of
// the picture's Look (loadEdits) names a history it cuts back.
std::optional<HistoryRecord> loadEditsWithHistory(const QString &picture);
