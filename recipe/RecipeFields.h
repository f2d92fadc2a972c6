#pragma once
// One description per stored field of the Recipe: its JSON key, when the key
// is written, the range the value is kept in, the section of the develop
// panel it belongs to and the label a change of it gives its history step.
// The default is the one the Recipe record itself starts with. The JSON
// form, the clamps, the engine's finite-value pass, the change labels and
// the panel resets all go through this one table (recipe/RecipeFields.cpp).
//
// A new field: its member and default in recipe/Recipe.h, then one row in
// the table, in its section. A number, flag or text needs nothing else (its
// range may be one of recipe/RecipeRanges.h); a record or list also needs
// its JSON writer and reader (recipe/RecordJson.h) and, for its numbers,
// their ranges (recipe/RecordNumbers.h).

#include "recipe/ControlSpecs.h"
#include "recipe/PrintControlNames.h"
#include "recipe/Recipe.h"
#include "recipe/RecipeRanges.h"

#include <QJsonObject>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace recipefields {

// The group of controls a field belongs to. The panel resets each restore
// one section: Exposure, PrintTone, PrintColour and FilmCharacter.
enum class Section {
    Film,          // stocks, the road, strength and development
    Negative,      // how the negative was made and printed
    Exposure,      // exposure and its automatic forms
    CameraFilter,  // what lies in front of the lens
    LocalEdits,    // gradients, masks and spots
    Geometry,      // turn, crop, straighten, perspective
    PrintTone,     // the print's tone and the dye layers' crossover
    PrintColour,   // colour timing, pre-flash, shadow and highlight colour
    FilmCharacter, // density curve, couplers, halation, scatter, grain, glare
    FilmTint,      // halation colour and grain by tone, kept by Film Character's reset
    Effects,       // bloom and glow
    Curves,        // point and parametric curves
    SwitchedOff,   // the sections switched off
    Scan,          // the scan route, fading and dust
    Output,        // base white, colour space, border
    Tone,          // Basic, HDR tone, dynamic range, local contrast
    Presence,      // clarity, punch, colour contrast, vibrance, saturation, dehaze
    Recovery,      // highlight and film recovery and their masks
    Vignette,
    Colour,    // camera profile, mixers, skin tone, grading, calibration
    RawDecode, // the RAW decode's highlight and tone choices
    Detail,    // sharpening
    Lens,      // lens corrections and defringe
    Noise,     // noise reduction and the AI noise removal
};

// When the JSON form holds a number, flag or text (a record's or list's
// writer decides for itself).
enum class Written {
    Always,
    WhenChanged, // differs from the default (a NaN differs from everything)
    WhenSet,     // an optional that holds a value
};

// The label a change of the field gives its history step.
struct ChangeLabel {
    int order = 0;                         // place among one step's labels; 0: never named
    const char *text = nullptr;            // the label
    const ControlNames *control = nullptr; // a print control: its name in the chosen vocabulary
    const char *bwText = nullptr;          // the label on black-and-white film, where it differs
    const char *ledBy = nullptr;           // key whose label this takes when that one changes too
    // A list's or the geometry's own label, from both states.
    std::string (*describe)(const Recipe &before, const Recipe &after) = nullptr;
};

// A number, flag or text of the recipe itself.
using Member = std::variant<std::monostate, double Recipe::*, bool Recipe::*, std::string Recipe::*,
                            std::optional<double> Recipe::*, std::optional<bool> Recipe::*,
                            std::optional<std::string> Recipe::*>;

// A record or list of the recipe: its JSON form and clamps are its own.
struct RecordOps {
    void (*write)(const Recipe &, const char *key, QJsonObject &);
    void (*read)(const QJsonObject &, const char *key, Recipe &);
    void (*clamp)(Recipe &); // null: nothing to keep in range
    bool (*differs)(const Recipe &, const Recipe &);
    void (*reset)(Recipe &);
};

// The stored range of a number: its own, or a print control's (the control's
// shown ends through its mapping).
using Limit = std::variant<std::monostate, ranges::Range, const ControlSpec *>;

struct Field {
    const char *key;
    Section section;
    Member member;
    RecordOps record{}; // for a record or list, where member is empty
    Written written = Written::WhenChanged;
    Limit limit{};
    ChangeLabel label{};
    const char *writtenWith = nullptr; // written only while this key's field differs from its default
};

// Every stored field, grouped by section.
std::span<const Field> fields();

const Field *find(std::string_view key);

// A new recipe, whose members are the fields' defaults.
const Recipe &defaults();

// Whether the field differs between the two recipes (a NaN differs from everything).
bool differs(const Field &field, const Recipe &a, const Recipe &b);

// Every field of the section back to its default.
void resetSection(Recipe &recipe, Section section);

// The range a number is kept in, or none for a field without one.
std::optional<ranges::Range> storedRange(const Field &field);

} // namespace recipefields
