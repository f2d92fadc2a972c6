// Which Look a picture has, its decode key, and the defaults for new pictures.

#include "document/Document.h"
#include "document/RawEngines.h"
#include "platform/TestSwitches.h"

#include "document/NewPictures.h"
#include "film/FilmSwitch.h"
#include "film/Scanners.h"
#include "platform/AppSettings.h"
#include "recipe/EditsFile.h"
#include "recipe/RecipeJson.h"
#include "recipe/WhiteBalanceNames.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <cmath>
#include <cstdio>

namespace {

// Finds the Look for a path by trying the open picture's live look, then the cache, then stored
// edits, and at last builds a fresh one from the new-picture settings. newPicturesMode steers that
// last step: 1 gives a film-free RAW edit, 2 a chosen film, 3 a preset, and other values the open
// picture's film. decodeKeyOf boils a Look down to what the decoder needs. The setters below
// change those settings, save them and announce the change, mostly through
// storeNewPictureDefaults.
bool listedIn(const std::vector<StockInfo> &entries, const std::string &id)
{
    const QString wanted = QString::fromStdString(id);
    for (const StockInfo &e : entries)
        if (e.stock == wanted)
            return true;
    return false;
}

int roundedHalfAway(double v)
{
    return int(std::lround(v));
}

} // namespace

DecodeKey Document::decodeKeyFor(const QString &path) const
{
    return decodeKeyOf(path, lookFor(path));
}

// Takes the Look as an argument instead of looking it up, so developmentOf can ask for the key of
// a Look that the picture does not have.
DecodeKey Document::decodeKeyOf(const QString &path, const Look &l) const
{
    const Recipe &r = l.recipe;
    const FilmStock *stock = filmPack->findStock(r.filmStock);
    DecodeKey key;
    key.path = path;
    key.whiteBalance = whiteBalanceId(l.whiteBalance).toStdString();
    // filmLight keeps its default when the pack lacks the stock or the stock names no reference
    // illuminant.
    if (stock && !stock->referenceIlluminant.isEmpty())
        key.filmLight = stock->referenceIlluminant.toStdString();
    key.temperature = l.customTemperature;
    key.tint = l.customTint;
    key.previewSize = effectivePreviewSize();
    key.cameraProfile = r.cameraProfile;
    key.lensCorrection = r.lensCorrection;
    key.removeChromaticAberration = r.removeChromaticAberration;
    key.lensProfile = r.lensProfile;
    key.noiseReduction = r.noiseReduction;
    // Whole numbers keep tiny slider moves from changing the key: 12.6 and 13.4 both become 13.
    // Halves go away from zero, so 12.5 also gives 13.
    key.colorNoise = roundedHalfAway(r.colorNoise);
    key.luminanceNoise = roundedHalfAway(r.luminanceNoise);
    key.aiDenoise = roundedHalfAway(r.aiDenoise);
    // The recipe's own highlight and demosaic choices count only without film. A film picture
    // ignores them and gets "opposed-film" unless the test switch is on, so editing rawDemosaic
    // there leaves the key as it was. Without film, a rawHighlights value other than the two named
    // leaves the key's default.
    if (r.noFilm) {
        if (r.rawHighlights == "filmic") {
            key.highlights = "filmic";
            key.filmic = r.filmicHighlights;
        } else if (r.rawHighlights == "opposed") {
            key.highlights = "opposed";
            key.plainToneMapper = newpictures::isPureRawEngine(r.toneMapper);
        }
        key.demosaic = r.rawDemosaic;
    } else if (!testswitches::filmOldHighlights()) {
        key.highlights = "opposed-film";
    }
    key.convertNegative = r.convertNegative && !r.noFilm;
    key.noFilm = r.noFilm;
    return key;
}

Look Document::lookFor(const QString &path) const
{
    // The empty check matters when nothing is open: two empty paths would compare equal and hand
    // out the live look.
    if (path == currentPath && !currentPath.isEmpty())
        return look;
    // Comes before the cache and noEditsFile are consulted, so both lookups see the state it
    // leaves behind.
    forgetReplacedPicture(path);
    if (auto it = lookCache.find(path); it != lookCache.end())
        return it->second;
    // Paths without stored edits are remembered, so asking again does not go back to loadEdits.
    // The fresh Look built for them is not cached, which lets a changed default show at the next
    // call.
    if (!noEditsFile.count(path)) {
        EditsFileParts parts;
        if (auto stored = loadEdits(path, parts)) {
            lastEditsRead.emplace(path, std::move(parts));
            lookCache[path] = *stored;
            boundRememberedPictures(path);
            return *stored;
        }
        if (noEditsFile.size() >= 4096)
            noEditsFile.clear(); // a bound, not a cache that must be whole
        noEditsFile.insert(path);
    }

    Look fresh;
    const FilmStock *current = filmPack->findStock(look.recipe.filmStock);
    fresh.recipe = newpictures::freshFilmRecipe(look.recipe, startingGrade(current));
    // A matching preset is returned with only its film route adjusted; the film format and RAW
    // defaults further down do not touch it.
    if (newPicturesMode == 3) {
        // The first preset of that name whose stocks the pack has; else the base.
        for (const presets::Preset &p : presetList())
            if (p.name == newPicturesPreset && listedIn(filmPack->filming, p.look.recipe.filmStock) &&
                listedIn(filmPack->printing, p.look.recipe.printStock)) {
                Look chosen = p.look;
                chosen.recipe = withChosenFilmRoute(chosen.recipe, *filmPack);
                return chosen;
            }
        return fresh;
    }
    // The chosen film's recipe replaces the whole fresh one, so the two lens settings and defringe
    // are carried over first. If the pack no longer has the film, the open picture's film stays.
    if (newPicturesMode == 2) {
        if (const FilmStock *film = filmPack->findStock(newPicturesFilm.filmStock)) {
            Recipe r = newpictures::freshFilmRecipe(newPicturesFilm, startingGrade(film));
            r.lensCorrection = fresh.recipe.lensCorrection;
            r.removeChromaticAberration = fresh.recipe.removeChromaticAberration;
            r.defringe = fresh.recipe.defringe;
            fresh.recipe = r;
        }
    } else if (newPicturesMode == 1) {
        return newRawEditLook(path);
    }
    fresh.recipe.filmFormat = newPicturesFilmFormat;
    if (fresh.recipe.noFilm)
        takeNewRawDefaults(fresh, path);
    return fresh;
}

// Ignores stored edits and newPicturesMode, so it gives the film-free starting point for a picture
// whatever has been done to it.
Look Document::newRawEditLook(const QString &path) const
{
    Look fresh;
    fresh.recipe =
        newpictures::freshFilmRecipe(look.recipe, startingGrade(filmPack->findStock(look.recipe.filmStock)));
    fresh.recipe.noFilm = true;
    fresh.recipe.filmFormat = newPicturesFilmFormat;
    takeNewRawDefaults(fresh, path);
    return fresh;
}

void Document::takeNewRawDefaults(Look &l, const QString &path) const
{
    applyNewRawProfile(l, path);
    // A plain image keeps the white balance its Look was built with.
    if (!newpictures::isPlainImageSuffix(path)) {
        l.whiteBalance = 1;
        l.customTemperature = 5500;
        l.customTint = 0;
    }
}

SourceLook Document::developmentOf(const QString &path) const
{
    const Look l = newRawEditLook(path);
    return SourceLook{l.recipe, decodeKeyOf(path, l)};
}

void Document::applyNewRawProfile(Look &l, const QString &path) const
{
    // The Fuji choice is tested first and so wins over newRawEngine, even over "halvex". The
    // suffix is compared without case: "RAF" and "raf" both match.
    const bool raf = QFileInfo(path).suffix().compare(QLatin1String("raf"), Qt::CaseInsensitive) == 0;
    std::string mode;
    if (fujiCameraLook && raf)
        mode = "tessin3";
    else if (newRawEngine == "halvex" || path.isEmpty() || newpictures::isPlainImageSuffix(path))
        return;
    else if (newpictures::isRawReadingMode(newRawEngine))
        mode = newRawEngine;
    // A mode that rawEngineNamed does not know leaves the recipe unchanged.
    if (!mode.empty()) {
        if (const RawEngine *e = rawEngineNamed(mode))
            applyRawEngine(l.recipe, *e);
        return;
    }
    if (newRawEngine == "current") {
        l.recipe.rawDemosaic = newRawDemosaic;
        l.recipe.cameraProfile = newRawCameraProfile;
        l.recipe.rawHighlights = newRawHighlights;
        l.recipe.toneMapper = newRawMapper;
    }
}

// An unknown film changes nothing at all. An unknown print or scanner is merely skipped, and a
// scanner is taken only for stocks that are neither positive nor instant.
void Document::setNewPicturesFilm(const QString &film, const QString &print, const QString &scanner)
{
    const FilmStock *stock = filmPack->findStock(film);
    if (!stock)
        return;
    Recipe r = withFilmStock(Recipe{}, film, *filmPack);
    if (!print.isEmpty() && filmPack->findStock(print))
        r.printStock = print.toStdString();
    stock = filmPack->findStock(film);
    if (!scanner.isEmpty() && findLabScanner(scanner) && stock && !stock->isPositive() &&
        !stock->isInstant()) {
        r.scanFilm = true;
        r.labScan = scanner.toStdString();
    }
    newPicturesFilm = newpictures::freshFilmRecipe(r, startingGrade(stock));
    newPicturesFilm.noFilm = false;
    newPicturesFilmLabel = stock ? stock->name : film;
    newPicturesMode = 2;
    storeNewPictureDefaults();
}

void Document::storeNewPictureDefaults()
{
    AppSettings *s = appSettings();
    s->setValue(QStringLiteral("newPictures/mode"), newpictures::modeText(newPicturesMode));
    // Mode 1 is kept out of newPicturesLabMode so that setNewPicturesFilmEdit can return to the
    // last film choice: with preset mode 3, switching off stores mode 1 and lab mode 3, and
    // switching on gives 3 again.
    if (newPicturesMode != 1)
        newPicturesLabMode = newPicturesMode;
    s->setValue(QStringLiteral("newPictures/labMode"), newpictures::labModeText(newPicturesLabMode));
    s->setValue(
        QStringLiteral("newPictures/film"),
        QString::fromUtf8(QJsonDocument(recipeToJson(newPicturesFilm)).toJson(QJsonDocument::Compact)));
    s->setValue(QStringLiteral("newPictures/filmLabel"), newPicturesFilmLabel);
    s->setValue(QStringLiteral("newPictures/preset"), newPicturesPreset);
    syncSource();
    announce(Area::Look);
}

void Document::useCurrentFilmForNewPictures()
{
    newPicturesFilm =
        newpictures::freshFilmRecipe(look.recipe, startingGrade(filmPack->findStock(look.recipe.filmStock)));
    // The open picture may be a film-free edit; the default taken from it must still use its film.
    newPicturesFilm.noFilm = false;
    const FilmStock *stock = filmPack->findStock(newPicturesFilm.filmStock);
    newPicturesFilmLabel = stock ? stock->name : QString::fromStdString(newPicturesFilm.filmStock);
    newPicturesMode = 2;
    storeNewPictureDefaults();
}

// The name is not checked here. lookFor searches for it each time and falls back to the base look
// when no usable preset has it.
void Document::setNewPicturesPreset(const QString &name)
{
    newPicturesPreset = name;
    newPicturesMode = 3;
    storeNewPictureDefaults();
}

void Document::setNewPicturesFilmEdit(bool on)
{
    if (on == (newPicturesMode != 1))
        return;
    newPicturesMode = on ? newPicturesLabMode : 1;
    // A remembered mode is no use without its preset name or film, so mode 0 takes over and new
    // pictures follow the open picture's film.
    if ((newPicturesMode == 3 && newPicturesPreset.isEmpty()) ||
        (newPicturesMode == 2 && newPicturesFilm.filmStock.empty()))
        newPicturesMode = 0;
    storeNewPictureDefaults();
}

void Document::setNewPicturesFilmFormat(const std::string &format)
{
    // Everything but "120" counts as "35 mm", so no other text reaches the settings.
    const std::string value = format == "120" ? "120" : "35 mm";
    if (value == newPicturesFilmFormat)
        return;
    newPicturesFilmFormat = value;
    appSettings()->setValue(QStringLiteral("newPictures/filmFormat"), QString::fromStdString(value));
    announce(Area::Look);
}

void Document::setNewRawEngine(const std::string &id)
{
    if (!(newpictures::isRawReadingMode(id) || id == "current") || id == newRawEngine)
        return;
    newRawEngine = id;
    appSettings()->setValue(QStringLiteral("newRawEngine"), QString::fromStdString(id));
    announce(Area::Look);
}

// Copies the four recipe fields that applyNewRawProfile hands to new RAWs while newRawEngine is
// "current".
void Document::useProfileForNewRaws()
{
    newRawDemosaic = look.recipe.rawDemosaic;
    newRawCameraProfile = look.recipe.cameraProfile;
    newRawHighlights = look.recipe.rawHighlights;
    newRawMapper = look.recipe.toneMapper;
    AppSettings *s = appSettings();
    s->setValue(QStringLiteral("newRawProfile/demosaic"), QString::fromStdString(newRawDemosaic));
    s->setValue(QStringLiteral("newRawProfile/profile"), QString::fromStdString(newRawCameraProfile));
    s->setValue(QStringLiteral("newRawProfile/highlights"), QString::fromStdString(newRawHighlights));
    s->setValue(QStringLiteral("newRawProfile/mapper"), QString::fromStdString(newRawMapper));
    statusText = QStringLiteral("New RAWs will open with this picture's Profile settings");
    announce(Area::Look);
}

void Document::setFujiCameraLook(bool on)
{
    fujiCameraLook = on;
    appSettings()->setValue(QStringLiteral("fujiCameraLook"), on);
}
