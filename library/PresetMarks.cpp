#include "library/PresetMarks.h"

#include "platform/AppSettings.h"

#include <algorithm>

namespace presets {

namespace {

const QString favoritesKey = QStringLiteral("presets/favorites");
const QString yours = QStringLiteral("Yours");

QString colorKey(const QString &label)
{
    return QStringLiteral("presets/color/") + label;
}

int place(const QString &label)
{
    const qsizetype at = builtInGroupOrder().indexOf(label);
    return at < 0 ? 1000 : int(at);
}

bool lessCaseBlind(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}

} // namespace

QStringList favoritePresets()
{
    return appSettings()->value(favoritesKey).toStringList();
}

bool isFavoritePreset(const QString &name)
{
    return favoritePresets().contains(name);
}

void setFavoritePreset(const QString &name, bool favorite)
{
    QStringList names = favoritePresets();
    names.removeAll(name);
    if (favorite)
        names.append(name);
    appSettings()->setValue(favoritesKey, names);
}

QColor presetColor(const QString &groupLabel)
{
    const QVariant stored = appSettings()->value(colorKey(groupLabel));
    if (!stored.isValid())
        return {};
    return QColor::fromString(stored.toString());
}

void setPresetColor(const QString &groupLabel, const QColor &color)
{
    if (color.isValid())
        appSettings()->setValue(colorKey(groupLabel), color.name());
    else
        appSettings()->remove(colorKey(groupLabel));
}

const QStringList &builtInGroupOrder()
{
    static const QStringList order{
        QStringLiteral("Tessin"),     QStringLiteral("Dynamic"),    QStringLiteral("Lab scans"),
        QStringLiteral("Portra 400"), QStringLiteral("Pastel"),     QStringLiteral("Soft club"),
        QStringLiteral("Cinema"),     QStringLiteral("Slide film"), QStringLiteral("Color grades")};
    return order;
}

QStringList presetGroupOrder(const std::vector<Preset> &presets)
{
    QStringList builtIn;
    QStringList user;
    bool hasYours = false;
    for (const Preset &preset : presets) {
        const QString label = preset.groupLabel();
        if (preset.builtIn) {
            if (!builtIn.contains(label))
                builtIn.append(label);
        } else if (label == yours && preset.category.isEmpty() && preset.group.isEmpty()) {
            hasYours = true;
        } else if (!user.contains(label)) {
            user.append(label);
        }
    }
    std::stable_sort(builtIn.begin(), builtIn.end(), [](const QString &a, const QString &b) {
        const int pa = place(a);
        const int pb = place(b);
        return pa != pb ? pa < pb : lessCaseBlind(a, b);
    });
    std::stable_sort(user.begin(), user.end(), lessCaseBlind);

    QStringList order = builtIn;
    if (hasYours)
        order.append(yours);
    for (const QString &label : user)
        if (!order.contains(label))
            order.append(label);
    return order;
}

} // namespace presets
