// Finding a picture's camera and lens in the lens database, and the lens
// profiles a picture may choose from.

#include "ops/lens/LensDatabase.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace lens {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Lowers ASCII letters only, so the bytes of other UTF-8 characters stay intact and the locale
// plays no part.
std::string lowered(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

bool endsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A number of an aperture: digits and dots, trailing zeros of a fraction cut.
std::string apertureNumber(const std::string &word, size_t &at)
{
    const size_t from = at;
    while (at < word.size() && (isDigit(word[at]) || word[at] == '.'))
        ++at;
    std::string number = word.substr(from, at - from);
    // Zeros are cut only after a dot: "2.80" becomes "2.8" and "4.0" becomes "4", while "10" must
    // stay "10".
    if (number.find('.') != std::string::npos) {
        while (!number.empty() && number.back() == '0')
            number.pop_back();
        if (!number.empty() && number.back() == '.')
            number.pop_back();
    }
    return number;
}

// The tokens of a name in two groups: sizes holds apertures and focal lengths, words the rest.
// findLens demands equal sizes but lets the words differ by maker names.
struct TokenSets {
    std::set<std::string> sizes, words;
};

// "EF 24-70mm f/2.8L" gives the sizes 24-70mm and f/2.8 and the words ef and l. Being sets, they
// ignore the order and repetition of tokens.
TokenSets sortedTokens(const std::string &name)
{
    TokenSets sets;
    for (const std::string &token : lensNameTokens(name)) {
        const bool aperture = token.size() > 2 && token[0] == 'f' && token[1] == '/' && isDigit(token[2]);
        const bool focal = token.size() > 2 && isDigit(token[0]) && endsWith(token, "mm");
        (aperture || focal ? sets.sizes : sets.words).insert(token);
    }
    return sets;
}

bool hasRows(const LensDatabase::Lens &lens, bool forVignetting)
{
    return forVignetting ? !lens.vignetting.empty() : !lens.distortion.empty();
}

bool hasMount(const LensDatabase::Lens &lens, const std::string &mount)
{
    return std::find(lens.mounts.begin(), lens.mounts.end(), mount) != lens.mounts.end();
}

// A lens measured at a crop factor covers cameras with the same or a smaller sensor. The 1 %
// allowance absorbs rounding: a lens at 1.5 still fits a camera at 1.49, whose limit is 1.5049.
bool fitsCrop(const LensDatabase::Lens &lens, float cropFactor)
{
    return lens.cropFactor <= 1.01f * cropFactor;
}

} // namespace

// Works in three passes: separate glued parts with spaces, split into words, then bring apertures
// and focal lengths to one spelling. "EF50mm f/1.80 II" becomes ef, 50mm, f/1.8, ii. Database
// names and picture names both pass through here, so a change affects both sides of the
// comparison.
std::vector<std::string> lensNameTokens(const std::string &name)
{
    std::string text = lowered(name);
    for (char &c : text)
        if (c == '(' || c == ')' || c == '[' || c == ']' || c == ',' || c == '|')
            c = ' ';
    // 50mmf/1.8 is 50mm f/1.8.
    for (size_t j = 3; j + 1 < text.size(); ++j)
        if (text[j] == 'f' && text[j - 1] == 'm' && text[j - 2] == 'm' && isDigit(text[j - 3]) &&
            (text[j + 1] == '/' || isDigit(text[j + 1]))) {
            // The insertion moves the "f" to j + 1; the extra step passes over it so that it is
            // not examined again.
            text.insert(j, 1, ' ');
            ++j;
        }

    std::vector<std::string> words;
    for (size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const size_t end = std::min(text.find(' ', i), text.size());
        std::string word = text.substr(i, end - i);
        i = end;
        // ef50mm is ef and 50mm.
        size_t at = 0;
        // The hyphen counts as part of the prefix, so "af-s50mm" splits into af-s and 50mm.
        while (at < word.size() && (isLetter(word[at]) || word[at] == '-'))
            ++at;
        // The prefix "f" is excepted because it marks an aperture, which the last pass handles.
        if (at > 0 && at < word.size() && isDigit(word[at]) && word.size() - at >= 2 &&
            word.find("mm", at) != std::string::npos && word.substr(0, at) != "f") {
            words.push_back(word.substr(0, at));
            words.push_back(word.substr(at));
        } else {
            words.push_back(std::move(word));
        }
    }

    std::vector<std::string> tokens;
    for (const std::string &word : words) {
        if (word == "mm") {
            // Joins "50 mm" into 50mm, so the spaced spelling compares equal to the closed one.
            if (!tokens.empty() && !tokens.back().empty() && isDigit(tokens.back().back()))
                tokens.back() += "mm";
            else
                tokens.push_back(word);
        } else if (word.size() == 1) {
            tokens.push_back(word);
        } else if ((word[0] == 'f' && isDigit(word[1])) ||
                   (word.size() > 2 && word[1] == '/' && isDigit(word[2]))) {
            // The number starts after the slash in "f/2.8" and right after the letter in "f2.8";
            // both end up as f/2.8.
            size_t at = word[1] == '/' ? 2 : 1;
            std::string token = "f/" + apertureNumber(word, at);
            // Takes in the further numbers of a range: "f4.0-5.60" becomes f/4-5.6. A hyphen
            // without a digit behind it ends the number.
            while (at + 1 < word.size() && word[at] == '-' && isDigit(word[at + 1])) {
                ++at;
                token += "-" + apertureNumber(word, at);
            }
            tokens.push_back(token);
            // Whatever follows the number becomes its own token, so "f/2.8l" gives f/2.8 and l.
            if (at < word.size())
                tokens.push_back(word.substr(at));
        } else {
            tokens.push_back(word);
        }
    }
    return tokens;
}

// Returns the first camera in database order whose maker and model both fit, or null. The pointer
// refers into cameras and lasts as long as that vector is unchanged.
const LensDatabase::Camera *LensDatabase::findCamera(const std::string &maker, const std::string &model) const
{
    const std::string p = lowered(maker), m = lowered(model);
    for (const Camera &camera : cameras) {
        const bool makerFits =
            std::any_of(camera.makers.begin(), camera.makers.end(), [&](const std::string &t) {
                const std::string c = lowered(t);
                // Either maker may be a prefix of the other, so "NIKON CORPORATION" in a picture
                // fits "Nikon" in the database.
                return c.empty() || p.compare(0, c.size(), c) == 0 || c.compare(0, p.size(), p) == 0;
            });
        if (!makerFits)
            continue;
        const std::string first = camera.makers.empty() ? std::string() : lowered(camera.makers.front());
        const bool modelFits =
            std::any_of(camera.models.begin(), camera.models.end(), [&](const std::string &t) {
                const std::string c = lowered(t);
                // The database may put the maker in front of the model. With the model "D750" and
                // the maker "NIKON CORPORATION", the entry "Nikon D750" is reached through the
                // camera's first maker name, not through the picture's.
                return c == m || c == p + " " + m || c == first + " " + m;
            });
        if (modelFits)
            return &camera;
    }
    return nullptr;
}

// The picture's own value q wins when it differs from the camera's by more than 10 %, or when the
// camera offers none. For a camera at 1.5, q = 1.53 is 2 % off and gives 1.5, while q = 2.0 is 33
// % off and gives 2.0. With neither known the result is 1, so it is always positive.
float LensDatabase::chooseCropFactor(const Camera *camera, float q)
{
    float result;
    if (q > 0.0f &&
        (!camera || !(camera->cropFactor > 0.0f) || std::fabs(q / camera->cropFactor - 1.0f) > 0.1f))
        result = q;
    else
        result = camera ? camera->cropFactor : 0.0f;
    return result > 0.0f ? result : 1.0f;
}

// Finds a lens by its exact model name, case included. The mount is a preference and not a
// condition: a lens with another mount is returned when none with this one qualifies.
const LensDatabase::Lens *LensDatabase::lookup(const std::vector<Lens> &lenses, const std::string &mount,
                                               float cropFactor, const std::string &name, bool forVignetting)
{
    const Lens *choice = nullptr;
    bool choiceFits = false;
    for (const Lens &lens : lenses) {
        if (!lens.rectilinear || !hasRows(lens, forVignetting) || !fitsCrop(lens, cropFactor) ||
            std::find(lens.models.begin(), lens.models.end(), name) == lens.models.end())
            continue;
        const bool fits = hasMount(lens, mount);
        // A matching mount ranks first, then the larger crop factor, which is the measurement
        // closest to the camera's sensor since fitsCrop has capped it. Full ties keep the earlier
        // lens, so the result depends on the database order.
        if (!choice || (fits && !choiceFits) ||
            (fits == choiceFits && lens.cropFactor > choice->cropFactor)) {
            choice = &lens;
            choiceFits = fits;
        }
    }
    return choice;
}

// Matches a free-form lens name by its tokens. Sizes must be identical, and words missing on one
// side are forgiven only if they belong to the lens maker's name. matchedName is written only when
// a lens is chosen, so on null it keeps what the caller put there.
const LensDatabase::Lens *LensDatabase::findLens(const std::string &mount, float cropFactor,
                                                 const std::string &lensName, std::string &matchedName,
                                                 bool forVignetting) const
{
    const TokenSets query = sortedTokens(lensName);
    // A name with sizes but no words, such as "50mm f/1.8", would suit lenses of many makers, so
    // it is refused, as is one without sizes.
    if (query.sizes.empty() || query.words.empty())
        return nullptr;
    static const std::vector<std::string> none;
    const auto compatible = mounts.find(mount);
    const std::vector<std::string> &compat = compatible == mounts.end() ? none : compatible->second;

    const Lens *choice = nullptr;
    bool choiceExact = false;
    for (const Lens &lens : lenses) {
        if (!lens.rectilinear || !hasRows(lens, forVignetting) || !fitsCrop(lens, cropFactor))
            continue;
        const bool exact = hasMount(lens, mount);
        const bool viaCompat = std::any_of(lens.mounts.begin(), lens.mounts.end(), [&](const std::string &m) {
            return std::find(compat.begin(), compat.end(), m) != compat.end();
        });
        // With an empty mount the test is waived and lenses of any mount stay in the running.
        if (!exact && !viaCompat && !mount.empty())
            continue;
        std::set<std::string> makerTokens;
        for (const std::string &maker : lens.makers)
            for (std::string &token : lensNameTokens(maker))
                makerTokens.insert(std::move(token));
        // "Canon EF 50mm f/1.8" and "EF 50mm f/1.8" agree because canon is among the maker's
        // tokens, whichever side carries it.
        const auto known = [&](const std::set<std::string> &set, const std::string &token) {
            return set.count(token) != 0 || makerTokens.count(token) != 0;
        };
        for (const std::string &model : lens.models) {
            const TokenSets candidate = sortedTokens(model);
            if (candidate.sizes != query.sizes)
                continue;
            const bool wordsKnown =
                std::all_of(query.words.begin(), query.words.end(),
                            [&](const std::string &t) { return known(candidate.words, t); });
            const bool modelKnown = std::all_of(candidate.words.begin(), candidate.words.end(),
                                                [&](const std::string &t) { return known(query.words, t); });
            // At least one word must stand in the model name itself. Otherwise "Canon 50mm f/1.8"
            // would match a Canon model named just "50mm f/1.8" on the maker alone.
            const bool shared =
                std::any_of(query.words.begin(), query.words.end(),
                            [&](const std::string &t) { return candidate.words.count(t) != 0; });
            if (!wordsKnown || !modelKnown || !shared)
                continue;
            // Ranked as in lookup, with a direct mount ahead of a merely compatible one.
            if (!choice || (exact && !choiceExact) ||
                (exact == choiceExact && lens.cropFactor > choice->cropFactor)) {
                choice = &lens;
                choiceExact = exact;
                matchedName = model;
            }
            // One fitting model name settles this lens; its further names could not improve the
            // rank, which depends on the lens alone.
            break;
        }
    }
    return choice;
}

// Lists the lens names for a picture's camera, sorted and without duplicates by way of the set. An
// unknown camera gives an empty list.
std::vector<std::string> LensDatabase::lensesFor(const LensQuery &query, const std::string &folder)
{
    const LensDatabase &database = load(folder);
    const Camera *camera = database.findCamera(query.maker, query.model);
    if (!camera)
        return {};
    const float c = chooseCropFactor(camera, query.cropFactor);
    std::set<std::string> names;
    // Here the mount must match directly; compatible mounts are not consulted as they are in
    // findLens. Either kind of measurement is enough for a lens to be listed.
    for (const Lens &lens : database.lenses)
        if (lens.rectilinear && (!lens.distortion.empty() || !lens.vignetting.empty()) && fitsCrop(lens, c) &&
            !lens.fixedLens && hasMount(lens, camera->mount))
            names.insert(lens.models.front());
    return {names.begin(), names.end()};
}

} // namespace lens
