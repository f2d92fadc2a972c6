#include "recipe/ChangeLabels.h"

#include "recipe/RecipeFields.h"

#include <QString>
#include <QStringList>

#include <algorithm>

namespace {

const QStringList &smallWords()
{
    static const QStringList words{"and", "or", "of", "on", "the", "to", "in", "a"};
    return words;
}

} // namespace

// Equality of two gradients' lists does not say which one to name: the first
// one added (or else the first one removed) is the one that changed.
std::string gradientChangeLabel(const std::vector<ExposureGradient> &before,
                                const std::vector<ExposureGradient> &after)
{
    auto unmatched = [](const std::vector<ExposureGradient> &from,
                        const std::vector<ExposureGradient> &in) -> const ExposureGradient * {
        for (const ExposureGradient &g : from)
            if (std::find(in.begin(), in.end(), g) == in.end())
                return &g;
        return nullptr;
    };
    const ExposureGradient *picked = unmatched(after, before);
    if (!picked)
        picked = unmatched(before, after);
    const std::string name = picked && picked->shape && *picked->shape == 1 ? "Oval" : "Gradient";
    if (after.size() > before.size())
        return "Add " + name;
    if (after.size() < before.size())
        return "Delete " + name;
    return name;
}

std::string geometryChangeLabel(const FrameGeometry &before, const FrameGeometry &after)
{
    if (before.quarterTurns != after.quarterTurns)
        return "Turn";
    if (before.mirrored != after.mirrored)
        return "Mirror";
    if (before.straighten != after.straighten)
        return "Straighten";
    return "Crop";
}

std::string countChangeLabel(size_t before, size_t after, const std::string &name)
{
    if (after > before)
        return "Add " + name;
    if (after < before)
        return "Delete " + name;
    return name;
}

std::string titleCase(std::string_view text)
{
    QStringList pieces =
        QString::fromUtf8(text.data(), qsizetype(text.size())).split(' ', Qt::KeepEmptyParts);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString &piece = pieces[i];
        if (piece.isEmpty() || (i > 0 && smallWords().contains(piece)))
            continue;
        // The first character may be a surrogate pair.
        const qsizetype length = piece.at(0).isHighSurrogate() && piece.size() > 1 ? 2 : 1;
        piece.replace(0, length, piece.left(length).toUpper());
    }
    return pieces.join(' ').toStdString();
}

std::vector<std::string> recipeChanges(const Recipe &a, const Recipe &b, bool darkroom, bool bwFilm)
{
    using recipefields::Field;
    std::vector<std::pair<int, std::string>> found;
    const auto named = [&found](int order) {
        return std::any_of(found.begin(), found.end(),
                           [order](const auto &entry) { return entry.first == order; });
    };
    const auto text = [&](const Field &field) -> std::string {
        const recipefields::ChangeLabel &label = field.label;
        if (label.describe)
            return label.describe(a, b);
        if (label.control)
            return titleCase(label.control->chosen(darkroom));
        return bwFilm && label.bwText ? label.bwText : label.text;
    };
    for (const Field &field : recipefields::fields()) {
        const int order = field.label.order;
        // Fields that share a label name it once.
        if (order == 0 || named(order) || !recipefields::differs(field, a, b))
            continue;
        const Field *leader = field.label.ledBy ? recipefields::find(field.label.ledBy) : nullptr;
        found.emplace_back(order,
                           leader && recipefields::differs(*leader, a, b) ? text(*leader) : text(field));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &x, const auto &y) { return x.first < y.first; });
    std::vector<std::string> labels;
    labels.reserve(found.size());
    for (auto &entry : found)
        labels.push_back(std::move(entry.second));
    return labels;
}

std::string historyLabel(const std::vector<std::string> &labels)
{
    if (labels.empty())
        return "Changes";
    const bool single = std::all_of(labels.begin(), labels.end(),
                                    [&labels](const std::string &l) { return l == labels.front(); });
    return single ? labels.front() : "Changes";
}

std::string lookChangeLabel(const Look &before, const Look &after, bool darkroom, bool bwFilm)
{
    std::vector<std::string> labels = recipeChanges(before.recipe, after.recipe, darkroom, bwFilm);
    if (before.whiteBalance != after.whiteBalance || before.customTemperature != after.customTemperature ||
        before.customTint != after.customTint)
        labels.push_back("White Balance");
    return historyLabel(labels);
}
