#include "recipe/HistoryLook.h"

#include "recipe/JsonDiff.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeJson.h"

#include <QJsonArray>

namespace {

// The reader gives a mask or gradient without an id a new one each time it
// reads it. A saved state is read anew whenever it is asked for, so the ids
// are given once, here, in the forms the states are built from: a state
// then reads with the same ids every time, and a save writes them.
QJsonArray withIds(const QJsonArray &list)
{
    QJsonArray given = list;
    for (qsizetype i = 0; i < given.size(); ++i) {
        const QJsonValue id = given.at(i).toObject().value("id");
        if (!id.isString() || id.toString().isEmpty()) {
            QJsonObject element = given.at(i).toObject();
            element.insert("id", QString::fromStdString(newId()));
            given.replace(i, element);
        }
    }
    return given;
}

// In a Look's history form or a difference of one: each recipe's mask and
// gradient lists, where they are set.
QJsonObject withIds(QJsonObject object, bool inRecipe)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QStringView name = QStringView(key).mid(key.startsWith('=') || key.startsWith('>') ? 1 : 0);
        const bool list = name == QLatin1String("masks") || name == QLatin1String("exposureGradients");
        if (inRecipe && list && it.value().isArray() && !key.startsWith('>'))
            *it = withIds(it.value().toArray());
        else if (!inRecipe && it.value().isObject() &&
                 (name == QLatin1String("recipe") || name == QLatin1String("otherMode")))
            *it = withIds(it.value().toObject(), name == QLatin1String("recipe"));
    }
    return object;
}

} // namespace

SavedSteps::SavedSteps(QJsonObject first, std::vector<QJsonObject> changes) : changes(std::move(changes))
{
    for (QJsonObject &change : this->changes)
        change = withIds(std::move(change), false);
    checkpoints.reserve(this->changes.size() / checkpointEvery + 1);
    QJsonObject running = withIds(std::move(first), false);
    checkpoints.push_back(running);
    for (int i = 1; i < count(); ++i) {
        running = applyJsonDiff(running, change(i));
        if (i % checkpointEvery == 0)
            checkpoints.push_back(running);
    }
}

QJsonObject SavedSteps::form(int index) const
{
    QJsonObject running = checkpoints[size_t(index / checkpointEvery)];
    for (int i = index - index % checkpointEvery + 1; i <= index; ++i)
        running = applyJsonDiff(running, change(i));
    return running;
}

Look HistoryLook::value() const
{
    return built ? *built : lookFromJson(saved->form(index));
}

QJsonObject HistoryLook::historyForm() const
{
    return built ? lookToHistoryJson(*built) : saved->form(index);
}

std::optional<QJsonObject> HistoryLook::savedChangeFrom(const HistoryLook &previous) const
{
    if (!saved || saved != previous.saved || index != previous.index + 1)
        return std::nullopt;
    return saved->change(index);
}

bool HistoryLook::operator==(const HistoryLook &other) const
{
    if (built && other.built)
        return built == other.built || *built == *other.built;
    if (saved && saved == other.saved && index == other.index)
        return true;
    return value() == other.value();
}
