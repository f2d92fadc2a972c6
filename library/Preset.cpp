#include "library/Preset.h"

#include "recipe/RecipeJson.h"
#include "recipe/WhiteBalanceNames.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

namespace presets {

namespace {

// Characters that no file or folder name may carry on any of our platforms.
QString replaceReserved(QString text)
{
    for (QChar c : QStringLiteral("/\\:*?\"<>|"))
        text.replace(c, QLatin1Char('-'));
    return text;
}

} // namespace

int Preset::noFilm() const
{
    if (parts.isEmpty())
        return look.recipe.noFilm ? 1 : 0;
    if (!parts.contains(QStringLiteral("film")))
        return -1;
    const QJsonValue flag = recipeJson.value(QStringLiteral("noFilm"));
    return flag.isBool() && flag.toBool() ? 1 : 0;
}

bool Preset::suits(bool noFilmNow) const
{
    const int own = noFilm();
    return own == -1 || own == (noFilmNow ? 1 : 0);
}

QString noSuitingPresetsText(const std::vector<Preset> &all, bool noFilm)
{
    if (all.empty())
        return QStringLiteral("No presets yet");
    // Every preset that does not suit this mode suits the other one.
    const int waiting = int(all.size());
    return noFilm ? QStringLiteral("No presets for RAW Edit yet (%1 for Film Edit)").arg(waiting)
                  : QStringLiteral("No presets for Film Edit yet (%1 for RAW Edit)").arg(waiting);
}

QString Preset::groupLabel() const
{
    if (!category.isEmpty())
        return category;
    if (!group.isEmpty())
        return group;
    return builtIn ? QStringLiteral("More looks") : QStringLiteral("Yours");
}

namespace {

std::optional<Preset> parsePresetFile(const QByteArray &bytes, const QString &group)
{
    const QJsonObject top = QJsonDocument::fromJson(bytes).object();
    const QJsonValue name = top.value(QStringLiteral("name"));
    const QJsonValue recipe = top.value(QStringLiteral("recipe"));
    const QJsonValue whiteBalance = top.value(QStringLiteral("whiteBalance"));
    const QJsonValue temperature = top.value(QStringLiteral("customTemperature"));
    const QJsonValue tint = top.value(QStringLiteral("customTint"));
    if (!name.isString() || !recipe.isObject() || !whiteBalance.isString() || !temperature.isDouble() ||
        !tint.isDouble())
        return std::nullopt;

    Preset preset;
    preset.name = name.toString();
    preset.recipeJson = recipe.toObject();
    preset.look.recipe = recipeFromJson(preset.recipeJson);
    preset.look.whiteBalance = whiteBalanceFromName(whiteBalance.toString());
    preset.look.customTemperature = temperature.toDouble();
    preset.look.customTint = tint.toDouble();
    const QJsonValue parts = top.value(QStringLiteral("parts"));
    if (parts.isArray())
        for (const QJsonValue &part : parts.toArray())
            if (part.isString())
                preset.parts.append(part.toString());
    preset.group = group;
    const QJsonValue category = top.value(QStringLiteral("category"));
    if (category.isString())
        preset.category = category.toString().trimmed();
    return preset;
}

// What a file held when it was last read, and the preset parsed from it.
struct PresetFileRead {
    QByteArray bytes;
    QString group;
    std::optional<Preset> preset;
};

} // namespace

std::optional<Preset> readPresetFile(const QString &path, const QString &group)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // The libraries are read again each time a preset menu opens: a file
    // whose bytes are as last read gives back the preset parsed then, which
    // also lets callers compare the unchanged presets quickly.
    static QMutex mutex;
    static QHash<QString, PresetFileRead> reads;
    const QMutexLocker lock(&mutex);
    const auto known = reads.constFind(path);
    if (known != reads.constEnd() && known->bytes == bytes && known->group == group)
        return known->preset;
    if (reads.size() >= 4096) // files that come and go: start afresh
        reads.clear();
    std::optional<Preset> preset = parsePresetFile(bytes, group);
    reads.insert(path, {bytes, group, preset});
    return preset;
}

QJsonObject presetFileJson(const Preset &preset)
{
    Recipe recipe = preset.look.recipe;
    recipe.masks.clear();
    recipe.exposureGradients.clear();
    recipe.spots.clear();
    recipe.frameGeometry = FrameGeometry{};

    QJsonObject object;
    object.insert(QStringLiteral("name"), preset.name);
    object.insert(QStringLiteral("recipe"), recipeToJson(recipe));
    object.insert(QStringLiteral("whiteBalance"), whiteBalanceName(preset.look.whiteBalance));
    object.insert(QStringLiteral("customTemperature"), preset.look.customTemperature);
    object.insert(QStringLiteral("customTint"), preset.look.customTint);
    if (!preset.parts.isEmpty())
        object.insert(QStringLiteral("parts"), QJsonArray::fromStringList(preset.parts));
    return object;
}

QString presetFileName(const QString &name)
{
    QString file = replaceReserved(name);
    if (file.startsWith(QLatin1Char('.')))
        file[0] = QLatin1Char('_');
    return file + QStringLiteral(".json");
}

QString presetGroupFolderName(const QString &group)
{
    QString folder = replaceReserved(group.trimmed());
    while (folder.startsWith(QLatin1Char('.')))
        folder.remove(0, 1);
    return folder;
}

} // namespace presets
