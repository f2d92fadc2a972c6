#include "recipe/EditHistory.h"

#include "recipe/EditsFile.h"
#include "recipe/JsonDiff.h"
#include "recipe/JsonFields.h"
#include "recipe/LookJson.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <stdexcept>

namespace {

// A history read back is refused beyond these: far above what the capped
// writer makes, low enough that a hostile file cannot make opening a
// picture rebuild an endless history.
constexpr qsizetype maxHistoryReadBytes = 8 * 1024 * 1024;
constexpr qsizetype maxHistorySteps = 10'000;

qsizetype compactSize(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

} // namespace

QJsonObject historyToJson(const HistoryRecord &record)
{
    const int n = int(record.steps.size());
    if (n == 0)
        return {};
    const int position = std::clamp(record.position, 0, n);

    // Each Look's history form once, and each step's difference once: only
    // the list of steps is rebuilt when old steps are dropped.
    std::vector<QJsonObject> forms;
    forms.reserve(size_t(n) + 1);
    forms.push_back(lookToHistoryJson(record.base));
    for (const HistoryRecord::Step &step : record.steps)
        forms.push_back(lookToHistoryJson(step.look));
    std::vector<QJsonObject> stepObjects;
    stepObjects.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        stepObjects.push_back(QJsonObject{{"name", QString::fromStdString(record.steps[size_t(i)].name)},
                                          {"changed", jsonDiff(forms[size_t(i)], forms[size_t(i) + 1])}});

    int start = 0; // the oldest steps folded into the base
    for (;;) {
        QJsonArray steps;
        for (int i = start; i < n; ++i)
            steps.append(stepObjects[size_t(i)]);
        const QJsonObject history{
            {"base", forms[size_t(start)]}, {"steps", steps}, {"position", position - start}};
        if (compactSize(history) <= historyCapBytes)
            return history;
        // Only undo steps are dropped, and the one just before the position
        // always stays: a history that cannot shrink is written as it is.
        if (start + 1 >= position || start + 1 >= n)
            return history;
        const int drop = std::max(1, (position - start) / 8);
        start = std::min(start + drop, position - 1);
    }
}

std::optional<HistoryRecord> historyFromJson(const QJsonObject &history, std::vector<std::string> *cuts)
{
    if (!history.value("base").isObject() || !history.value("steps").isArray())
        return std::nullopt;
    const QJsonArray steps = history.value("steps").toArray();
    if (steps.size() > maxHistorySteps || compactSize(history) > maxHistoryReadBytes)
        return std::nullopt;

    HistoryRecord record;
    QJsonObject running = history.value("base").toObject();
    record.base = lookFromJson(running, cuts);
    record.steps.reserve(size_t(steps.size()));
    for (const QJsonValue &element : steps) {
        const QJsonObject step = element.toObject();
        running = applyJsonDiff(running, step.value("changed").toObject());
        record.steps.push_back({step.value("name").toString().toStdString(), lookFromJson(running, cuts)});
    }
    record.position = std::clamp(intOr(history.value("position"), 0), 0, int(record.steps.size()));
    return record;
}

QString saveEditsWithHistory(const QString &picture, const Look &look, const HistoryRecord &record)
{
    try {
        return saveEditsParts(picture, look, std::nullopt, historyToJson(record));
    } catch (const std::runtime_error &error) {
        throw std::runtime_error(QStringLiteral("Could not save the edits of %1: %2")
                                     .arg(QFileInfo(picture).fileName(), QString::fromUtf8(error.what()))
                                     .toStdString());
    }
}

std::optional<HistoryRecord> loadEditsWithHistory(const QString &picture)
{
    return historyFromJson(editsObjectFor(picture).value("history").toObject());
}
