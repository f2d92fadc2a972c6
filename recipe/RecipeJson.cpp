/*
 * Converts a Recipe to a JSON object and back by walking the field table in both directions. A
 * field with its own record functions is handed to them, and a plain number, flag or text goes
 * through the generic value writer or reader, which picks its conversion from the member's type.
 * Reading starts from a default Recipe and overlays the keys it can use, then moves old curves,
 * derives the geometry flag, clamps, and trims to the budgets, in that order.
 */
#include "recipe/RecipeJson.h"

#include "recipe/JsonFields.h"
#include "recipe/RecipeBudgets.h"
#include "recipe/RecipeClamps.h"
#include "recipe/RecipeFields.h"

#include <QUuid>

std::string newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

namespace {

using recipefields::Field;
using recipefields::Written;

QJsonValue toJson(double value)
{
    return jsonNumber(value);
}

QJsonValue toJson(bool value)
{
    return value;
}

QJsonValue toJson(const std::string &value)
{
    return jsonString(value);
}

void writeValue(const Field &field, const Recipe &r, QJsonObject &o)
{
    // A field tied to a leader is left out while the leader is at its default, even if its own
    // value has changed, so that value doesn't survive a write and read. A leader key that isn't
    // in the table imposes no condition.
    if (field.writtenWith) {
        const Field *leader = recipefields::find(field.writtenWith);
        if (leader && !recipefields::differs(*leader, r, recipefields::defaults()))
            return;
    }
    const QLatin1String key(field.key);
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, std::monostate>) {
                return;
            } else {
                const auto &value = r.*member;
                using T = std::decay_t<decltype(value)>;
                // Optionals are decided by whether they hold a value, without consulting
                // field.written: one set to false is still written, an empty one leaves no key.
                if constexpr (requires { value.has_value(); }) {
                    if (value)
                        o.insert(key, toJson(*value));
                } else if (field.written == Written::Always || !(value == recipefields::defaults().*member)) {
                    o.insert(key, toJson(static_cast<const T &>(value)));
                }
            }
        },
        field.member);
}

void readValue(const Field &field, const QJsonObject &o, Recipe &r)
{
    const char *key = field.key;
    const QJsonValue value = o.value(QLatin1String(key));
    std::visit(
        [&](auto member) {
            using M = decltype(member);
            if constexpr (std::is_same_v<M, double Recipe::*>)
                readDouble(o, key, r.*member);
            else if constexpr (std::is_same_v<M, bool Recipe::*>)
                readBool(o, key, r.*member);
            else if constexpr (std::is_same_v<M, std::string Recipe::*>)
                readString(o, key, r.*member);
            else if constexpr (std::is_same_v<M, std::optional<double> Recipe::*>) {
                // A missing key yields an undefined value, which fails these type checks, so the
                // optional keeps what the Recipe started with.
                if (isFiniteNumber(value))
                    r.*member = value.toDouble();
            } else if constexpr (std::is_same_v<M, std::optional<bool> Recipe::*>) {
                if (value.isBool())
                    r.*member = value.toBool();
            } else if constexpr (std::is_same_v<M, std::optional<std::string> Recipe::*>) {
                if (std::optional<std::string> text = textOf(value))
                    r.*member = std::move(*text);
            }
        },
        field.member);
}

} // namespace

namespace {

QJsonObject recipeObject(const Recipe &r, bool withMasks)
{
    QJsonObject o;
    for (const Field &field : recipefields::fields()) {
        if (!withMasks && std::string_view(field.key) == "masks")
            continue;
        if (field.record.write)
            field.record.write(r, field.key, o);
        else
            writeValue(field, r, o);
    }
    return o;
}

} // namespace

QJsonObject recipeToJson(const Recipe &r)
{
    return recipeObject(r, true);
}

QJsonObject recipeToJsonWithoutMasks(const Recipe &r)
{
    return recipeObject(r, false);
}

Recipe recipeFromJson(const QJsonObject &o, std::vector<std::string> *cuts)
{
    Recipe r;
    for (const Field &field : recipefields::fields()) {
        if (field.record.read)
            field.record.read(o, field.key, r);
        else
            readValue(field, o, r);
    }
    // Older RAW Edit recipes kept their curves under "curves".
    if (!o.value("rawCurves").isObject() && r.curves && boolOr(o.value("noFilm"), false)) {
        // Only done when noFilm is true in the JSON and rawCurves isn't an object; curves is then
        // cleared so the same curves aren't held in both places.
        r.rawCurves = std::move(r.curves);
        r.curves.reset();
    }
    // Derived from the geometry just read, before the clamps run.
    r.geometryActive = !r.frameGeometry.isDefault();
    clampToControlRanges(r);
    std::vector<std::string> trimmed = recipelimits::trimToBudgets(r);
    // Trimming happens whether or not the caller wants notes. These are appended after any already
    // in the list, those found in the JSON object first.
    if (cuts) {
        std::vector<std::string> listed = recipelimits::listCuts(o);
        cuts->insert(cuts->end(), listed.begin(), listed.end());
        cuts->insert(cuts->end(), trimmed.begin(), trimmed.end());
    }
    return r;
}
