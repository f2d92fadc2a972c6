#pragma once
// The undo history as the edits file keeps it: the Look before the first
// step, then each step's label with the difference from the step before,
// held under 512 KiB of compact JSON by folding the oldest undo steps into
// the starting Look.

#include "recipe/Look.h"

#include <QJsonObject>
#include <QString>
#include <optional>
#include <string>
#include <vector>

struct HistoryRecord {
    struct Step {
        std::string name; // the step's label, UTF-8
        Look look;        // the Look after the step

        bool operator==(const Step &) const = default;
    };

    Look base;               // the Look before the first step
    std::vector<Step> steps; // oldest first: undo steps, then redo steps
    int position = 0;        // steps applied; those from here on can be redone

    bool operator==(const HistoryRecord &) const = default;
};

// The largest history written without dropping undo steps.
inline constexpr qsizetype historyCapBytes = 512 * 1024;

// The "history" object for a record (empty when it has no steps).
QJsonObject historyToJson(const HistoryRecord &record);
// A record from a "history" object; none when it is missing, broken or
// beyond what a saved history can be. Notes on what the recipe reader cut
// of its Looks go to `cuts` when given.
std::optional<HistoryRecord> historyFromJson(const QJsonObject &history,
                                             std::vector<std::string> *cuts = nullptr);

// Saves the current Look with the history, keeping the file's snapshots.
// Throws "Could not save the edits of %1: %2" as saveEdits does.
QString saveEditsWithHistory(const QString &picture, const Look &look, const HistoryRecord &record);
// The history saved for the picture, or none. Never fails.
std::optional<HistoryRecord> loadEditsWithHistory(const QString &picture);
