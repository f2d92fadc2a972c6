#include "recipe/HistoryLook.h"

#include "recipe/JsonDiffChain.h"
#include "recipe/LookJson.h"
#include "recipe/RecipeJson.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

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
    const QJsonObject start = withIds(std::move(first), false);
    // A try that goes past the bound spaces the forms by what those it kept
    // copied on average, and at least twice as far; each try copies at most
    // the bound before it gives up, and a single form always fits.
    while (!keepForms(start)) {
        const double each = double(copied) / double(checkpoints.size() - 1);
        const double room = std::max(1.0, std::floor(double(maxCheckpointBytes) / each));
        every = std::max(2 * every, int(std::ceil(double(count()) / room)));
    }
}

bool SavedSteps::keepForms(const QJsonObject &first)
{
    checkpoints.assign(1, first);
    copied = 0;
    if (every >= count())
        return true;
    JsonDiffChain chain;
    for (int i = 1; i < count(); ++i) {
        chain.add(change(i));
        if (i % every != 0)
            continue;
        checkpoints.push_back(chain.applyTo(checkpoints.back(), &copied));
        chain = {};
        if (copied > maxCheckpointBytes)
            return false;
    }
    return true;
}

QJsonObject SavedSteps::form(int index) const
{
    const int kept = index / every;
    JsonDiffChain chain;
    for (int i = kept * every + 1; i <= index; ++i)
        chain.add(change(i));
    return chain.applyTo(checkpoints[size_t(kept)]);
}

Look HistoryLook::value() const
{
    return built ? *built : lookFromJson(saved->form(index));
}

QJsonObject HistoryLook::historyForm() const
{
    return built ? lookToHistoryJson(*built) : saved->form(index);
}

QJsonObject HistoryLook::historyFormWithoutMasks() const
{
    if (built)
        return lookToHistoryJsonWithoutMasks(*built);
    QJsonObject form = saved->form(index);
    QJsonObject recipe = form.value("recipe").toObject();
    recipe.remove("masks");
    form.insert("recipe", recipe);
    return form;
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
