#include "recipe/EditHistory.h"

#include "recipe/EditsFile.h"
#include "recipe/JsonDiff.h"
#include "recipe/JsonDiffChain.h"
#include "recipe/JsonFields.h"
#include "recipe/LocalEditsJson.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/UncutCopy.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace {

qsizetype compactSize(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).size();
}

// The length of a value's compact JSON text, as QJsonDocument writes it.
// Arrays (the long lists of a Look: spots, points) are measured once and
// remembered: the cap's passes measure a new base each time, and the bases
// of a saved history share their lists, which compare equal at once.
class CompactSizes {
public:
    qsizetype of(const QJsonValue &value)
    {
        if (value.isObject()) {
            const QJsonObject object = value.toObject();
            qsizetype size = 2 + std::max<qsizetype>(object.size() - 1, 0); // braces, commas
            for (auto it = object.begin(); it != object.end(); ++it)
                size += scalar(QJsonValue(it.key())) + 1 + of(it.value()); // "key":value
            return size;
        }
        if (value.isArray()) {
            const QJsonArray array = value.toArray();
            for (const auto &[known, size] : arrays)
                if (known == array)
                    return size;
            const qsizetype size = QJsonDocument(array).toJson(QJsonDocument::Compact).size();
            arrays.emplace_back(array, size);
            return size;
        }
        if (value.isString() && value.toString().size() >= longText) {
            // A long text (a profile's name of many MiB) is measured once too.
            const QString text = value.toString();
            for (const auto &[known, size] : texts)
                if (known == text)
                    return size;
            const qsizetype size = scalar(value);
            texts.emplace_back(text, size);
            return size;
        }
        return scalar(value);
    }

private:
    static constexpr qsizetype longText = 4096;

    static qsizetype scalar(const QJsonValue &value)
    {
        return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).size() - 2;
    }

    std::vector<std::pair<QJsonArray, qsizetype>> arrays;
    std::vector<std::pair<QString, qsizetype>> texts;
};

const HistoryLook &stateOf(const HistoryRecord &record, size_t i)
{
    return i == 0 ? record.base : record.steps[i - 1].look;
}

// The differences of the steps of a record: the one stored for a step when
// it and the state before are successive states of one saved history, else
// one made from the two history forms (each form made once, when needed,
// and only two held at a time: a form of a large Look is hundreds of MB).
// `firstForm` gets the form of the first state when it was made.
std::vector<QJsonObject> stepChanges(const HistoryRecord &record, std::optional<QJsonObject> &firstForm)
{
    const size_t n = record.steps.size();
    std::optional<QJsonObject> before, after; // the forms of states i - 1 and i
    std::vector<QJsonObject> changes;
    changes.reserve(n);
    for (size_t i = 1; i <= n; ++i) {
        const HistoryLook &previous = stateOf(record, i - 1);
        const HistoryLook &current = stateOf(record, i);
        if (std::optional<QJsonObject> stored = current.savedChangeFrom(previous)) {
            changes.push_back(std::move(*stored));
            before.reset();
            continue;
        }
        if (current.sameBuiltMasks(previous)) {
            // Equal masks are no part of the difference: their trees, often
            // the bulk of a Look's form, are not built.
            changes.push_back(
                jsonDiff(previous.historyFormWithoutMasks(), current.historyFormWithoutMasks()));
            before.reset();
            continue;
        }
        if (!before) {
            before = previous.historyForm();
            if (i == 1)
                firstForm = before;
        }
        after = current.historyForm();
        changes.push_back(jsonDiff(*before, *after));
        before = std::move(after);
        after.reset();
    }
    return changes;
}

// The compact text length of a built Look's history form with masks, from
// the form without them: the tree of many strokes is many times their text,
// so each mask is written alone.
qsizetype builtFormBytes(const HistoryLook &state, CompactSizes &sizes)
{
    QJsonObject form = state.historyFormWithoutMasks();
    QJsonObject recipe = form.value("recipe").toObject();
    recipe.insert("masks", QJsonArray{});
    form.insert("recipe", recipe);
    const std::vector<LocalMask> &masks = state.builtLook()->recipe.masks;
    qsizetype bytes = sizes.of(form) + qsizetype(masks.size()) - 1; // the commas between masks
    for (const LocalMask &mask : masks)
        bytes += QJsonDocument(localMaskToJson(mask)).toJson(QJsonDocument::Compact).size();
    return bytes;
}

bool hasBuiltMasks(const HistoryLook &state)
{
    return state.builtLook() && !state.builtLook()->recipe.masks.empty();
}

// A history once the cap has folded its oldest undo steps into the base.
struct FoldedHistory {
    int start = 0;                   // the state the base is
    std::optional<QJsonObject> base; // its form, when one was made to measure it
    QJsonArray steps;
    int position = 0;
};

FoldedHistory foldHistory(const HistoryRecord &record)
{
    const int n = int(record.steps.size());
    const int position = std::clamp(record.position, 0, n);

    // Each step's difference once: only the list of steps is rebuilt when
    // old steps are dropped.
    std::optional<QJsonObject> firstForm;
    const std::vector<QJsonObject> changes = stepChanges(record, firstForm);
    std::vector<QJsonObject> stepObjects;
    stepObjects.reserve(size_t(n));
    // The text of the steps from i on, commas between them included.
    std::vector<qsizetype> tailBytes(size_t(n) + 1, 0);
    for (int i = 0; i < n; ++i)
        stepObjects.push_back(QJsonObject{{"name", QString::fromStdString(record.steps[size_t(i)].name)},
                                          {"changed", changes[size_t(i)]}});
    for (int i = n - 1; i >= 0; --i)
        tailBytes[size_t(i)] =
            compactSize(stepObjects[size_t(i)]) + (i < n - 1 ? 1 : 0) + tailBytes[size_t(i) + 1];

    // Each pass measures its history as the sum of its parts rather than
    // writing it all out: a base holding long lists is written in full
    // only once, however many passes the cap takes.
    CompactSizes sizes;
    int start = 0; // the oldest steps folded into the base
    std::optional<QJsonObject> base;
    for (;;) {
        const HistoryLook &state = stateOf(record, size_t(start));
        qsizetype baseBytes = 0;
        base.reset();
        // The first state's form is made once, whether for a difference or here.
        if (start == 0 && firstForm) {
            base = std::move(*firstForm);
            baseBytes = sizes.of(*base);
        } else if (hasBuiltMasks(state)) {
            baseBytes = builtFormBytes(state, sizes);
        } else {
            base = state.historyForm();
            baseBytes = sizes.of(*base);
        }
        firstForm.reset();
        const QJsonObject frame{
            {"base", QJsonObject{}}, {"steps", QJsonArray{}}, {"position", position - start}};
        const qsizetype size = sizes.of(frame) - 2 + baseBytes + tailBytes[size_t(start)];
        // Only undo steps are dropped, and the one just before the position
        // always stays: a history that cannot shrink is written as it is.
        if (size <= historyCapBytes || start + 1 >= position || start + 1 >= n)
            break;
        const int drop = std::max(1, (position - start) / 8);
        start = std::min(start + drop, position - 1);
    }
    FoldedHistory folded{start, std::move(base), {}, position - start};
    for (int i = start; i < n; ++i)
        folded.steps.append(stepObjects[size_t(i)]);
    return folded;
}

// The text of `object` with `text` as the value of its member `key`, which
// it must not hold: the member's place is held by a mark no other text of
// the object can spell (a string with a random part), then `text` takes it.
QByteArray compactTextWith(QJsonObject object, const QString &key, const QByteArray &text)
{
    const QString mark =
        QStringLiteral("\x01%1 %2").arg(key).arg(QRandomGenerator::global()->generate64(), 16, 16);
    object.insert(key, mark);
    const QByteArray whole = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QByteArray held = QJsonDocument(QJsonArray{mark}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    const qsizetype at = whole.indexOf(held);
    if (at < 0 || whole.indexOf(held, at + 1) >= 0)
        throw std::runtime_error("the undo history could not be written out");
    QByteArray result;
    result.reserve(whole.size() - held.size() + text.size());
    result += QByteArrayView(whole).first(at);
    result += text;
    result += QByteArrayView(whole).sliced(at + held.size());
    return result;
}

} // namespace

QJsonObject historyToJson(const HistoryRecord &record, int *folded)
{
    if (folded)
        *folded = 0;
    if (record.steps.empty())
        return {};
    FoldedHistory history = foldHistory(record);
    if (folded)
        *folded = history.start;
    QJsonObject base =
        history.base ? std::move(*history.base) : stateOf(record, size_t(history.start)).historyForm();
    return QJsonObject{{"base", base}, {"steps", history.steps}, {"position", history.position}};
}

QByteArray historyToCompactText(const HistoryRecord &record, int *folded)
{
    if (folded)
        *folded = 0;
    if (record.steps.empty())
        return {};
    FoldedHistory history = foldHistory(record);
    if (folded)
        *folded = history.start;
    const QJsonObject frame{{"steps", history.steps}, {"position", history.position}};
    if (history.base) {
        QJsonObject whole = frame;
        whole.insert("base", *history.base);
        history.base.reset();
        return QJsonDocument(whole).toJson(QJsonDocument::Compact);
    }
    // A base of masks is written one mask at a time, never as its tree.
    return compactTextWith(frame, "base",
                           lookToHistoryText(*stateOf(record, size_t(history.start)).builtLook()));
}

namespace {

// The steps a history read back keeps, [first, end), and notes on the bounds
// that cut it.
struct KeptSteps {
    int first = 0;
    int end = 0;
    std::vector<std::string> cuts;
};

// Every step when the history is within the bounds; else the steps nearest
// the position: the oldest undo steps go first (folded into the base), then
// the last redo steps.
KeptSteps keptSteps(const QJsonArray &steps, int position)
{
    const int n = int(steps.size());
    KeptSteps kept{0, n, {}};
    const bool tooMany = n > maxHistorySteps;
    const bool tooLarge = QJsonDocument(steps).toJson(QJsonDocument::Compact).size() > maxHistoryStepBytes;
    if (!tooMany && !tooLarge)
        return kept;
    // Each step's text and the comma after it.
    std::vector<qsizetype> bytes(static_cast<size_t>(n));
    qsizetype total = 0;
    for (int i = 0; i < n; ++i) {
        bytes[size_t(i)] = QJsonDocument(QJsonArray{steps.at(i)}).toJson(QJsonDocument::Compact).size() - 1;
        total += bytes[size_t(i)];
    }
    while (kept.end - kept.first > maxHistorySteps || total > maxHistoryStepBytes) {
        if (kept.first < position)
            total -= bytes[size_t(kept.first++)];
        else
            total -= bytes[size_t(--kept.end)];
    }
    std::string why;
    if (tooMany)
        why = "more than " + std::to_string(maxHistorySteps);
    if (tooLarge)
        why += (why.empty() ? "" : ", and ") + std::string("more than ") +
               std::to_string(maxHistoryStepBytes / (1024 * 1024)) + " MiB of them";
    kept.cuts.push_back(
        recipelimits::droppedOf(size_t(n - (kept.end - kept.first)), size_t(n), "history steps", why));
    return kept;
}

bool isHistory(const QJsonObject &history)
{
    return history.value("base").isObject() && history.value("steps").isArray();
}

int positionOf(const QJsonObject &history)
{
    return std::clamp(intOr(history.value("position"), 0), 0, int(history.value("steps").toArray().size()));
}

} // namespace

std::optional<HistoryRecord> historyFromJson(const QJsonObject &history, std::vector<std::string> *cuts)
{
    if (!isHistory(history))
        return std::nullopt;
    const QJsonArray steps = history.value("steps").toArray();
    const int position = positionOf(history);
    KeptSteps kept = keptSteps(steps, position);
    if (cuts)
        cuts->insert(cuts->end(), kept.cuts.begin(), kept.cuts.end());

    // The steps kept, as the file gives them; the base is the state before
    // the first of them.
    // The dropped steps are folded into one change first: each member
    // they touch is then changed once, rather than the levels it lies in
    // being copied, with whatever long text they hold, once a step.
    JsonDiffChain dropped;
    for (int i = 0; i < kept.first; ++i)
        dropped.add(steps.at(i).toObject().value("changed").toObject());
    QJsonObject base = dropped.applyTo(history.value("base").toObject());
    std::vector<QJsonObject> changes;
    changes.reserve(size_t(kept.end - kept.first));
    for (int i = kept.first; i < kept.end; ++i)
        changes.push_back(steps.at(i).toObject().value("changed").toObject());
    auto saved = std::make_shared<const SavedSteps>(std::move(base), std::move(changes));

    HistoryRecord record;
    record.base = HistoryLook(saved, 0);
    record.steps.reserve(size_t(kept.end - kept.first));
    for (int i = kept.first; i < kept.end; ++i)
        record.steps.push_back({steps.at(i).toObject().value("name").toString().toStdString(),
                                HistoryLook(saved, i - kept.first + 1)});
    record.position = std::clamp(position - kept.first, 0, kept.end - kept.first);
    return record;
}

std::vector<std::string> historyCuts(const QJsonObject &history)
{
    if (!isHistory(history))
        return {};
    return keptSteps(history.value("steps").toArray(), positionOf(history)).cuts;
}

QString saveEditsWithHistory(const QString &picture, const Look &look, const HistoryRecord &record,
                             QString *note, const QString &keepFirst)
{
    int folded = 0;
    // Held as its text while the file is written: the tree of a large
    // history's base is many times longer than its text.
    const QByteArray history = historyToCompactText(record, &folded);
    QString said;
    if (folded > 0) {
        said = QStringLiteral("%1: %2 of %3 undo steps are folded into the start of its saved history, which "
                              "holds at most %4 KiB")
                   .arg(QFileInfo(picture).fileName())
                   .arg(folded)
                   .arg(std::clamp(record.position, 0, int(record.steps.size())))
                   .arg(historyCapBytes / 1024);
        std::fprintf(stderr, "%s\n", qPrintable(said));
    }
    try {
        QString moved;
        const QString written =
            saveEditsPartsWithHistoryText(picture, look, std::nullopt, history, &moved, keepFirst);
        if (!moved.isEmpty())
            said += (said.isEmpty() ? "" : "\n") + moved;
        if (note)
            *note = said;
        return written;
    } catch (const std::runtime_error &error) {
        throw std::runtime_error(QStringLiteral("Could not save the edits of %1: %2")
                                     .arg(QFileInfo(picture).fileName(), QString::fromUtf8(error.what()))
                                     .toStdString());
    }
}

std::optional<HistoryRecord> loadEditsWithHistory(const QString &picture)
{
    // Its cuts are named with the rest of the file's by the reader of its Look.
    return historyFromJson(editsObjectFor(picture).value("history").toObject());
}
