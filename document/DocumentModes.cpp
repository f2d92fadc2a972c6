// Film Edit and RAW Edit: the switch between the two, each keeping its own
// Look; the choice of film; the lens settings the modes may share; and what
// the panels ask about the current film.

#include "document/Document.h"

#include "document/LensFields.h"
#include "document/NewPictures.h"
#include "film/FilmSwitch.h"
#include "film/Scanners.h"
#include "platform/AppSettings.h"
#include "recipe/LookJson.h"

namespace {

// An id the list does not hold comes back as its own name, so a title built from it still tells
// one film from another.
QString listedName(const std::vector<StockInfo> &list, const std::string &id)
{
    const QString key = QString::fromStdString(id);
    for (const StockInfo &info : list)
        if (info.stock == key)
            return info.name;
    return key;
}

} // namespace

// Looked up afresh from the Look on each call. The result is null when the film pack has no stock
// of that id, so check it before use, as isPositiveStock does.
const FilmStock *Document::currentFilmStock() const
{
    return filmPack->findStock(look.recipe.filmStock);
}

double Document::stockPrintDefault() const
{
    return startingGrade(currentFilmStock());
}

void Document::startFilmEditOnNewPicturesFilm(Recipe &r) const
{
    // Any other setting leaves r as it was handed in, and so does a film id that the pack does not
    // know.
    if (newPicturesLabMode != 2)
        return;
    if (const FilmStock *film = filmPack->findStock(newPicturesFilm.filmStock)) {
        r.filmStock = newPicturesFilm.filmStock;
        r.printStock = newPicturesFilm.printStock;
        r.scanFilm = newPicturesFilm.scanFilm;
        r.labScan = newPicturesFilm.labScan;
        // The grade must follow the film: the one lookForMode put in belongs to the film of the
        // Recipe it started from.
        r.grade = startingGrade(film);
    }
}

// Builds the Look to switch to without touching the Document. The mode being left travels inside
// the result as otherMode, and that is where the next switch finds it again.
Look Document::lookForMode(const Look &current, bool noFilm) const
{
    Look saved = current;
    // Without this each switch would wrap the former Look, with its own stored Look inside, into
    // the next one, and the bytes would grow with every change of mode.
    saved.otherMode.clear();
    Look next;
    // The stored bytes are used only when they can be read and belong to the mode asked for;
    // otherwise that mode starts fresh below.
    if (auto stored = lookFromBytes(current.otherMode); stored && stored->recipe.noFilm == noFilm) {
        // Back to where the user left that mode; the crop and spots follow
        // the picture, and the lens settings when shared.
        next = *stored;
        next.recipe.frameGeometry = current.recipe.frameGeometry;
        next.recipe.geometryActive = current.recipe.geometryActive;
        next.recipe.spots = current.recipe.spots;
        if (lensSharedAcrossModes)
            copyLensFields(current.recipe, next.recipe);
    } else {
        const Recipe &cur = current.recipe;
        next.recipe = newpictures::freshFilmRecipe(cur, startingGrade(filmPack->findStock(cur.filmStock)));
        next.recipe.noFilm = noFilm;
        next.recipe.filmFormat = cur.filmFormat;
        next.recipe.frameGeometry = cur.frameGeometry;
        next.recipe.geometryActive = cur.geometryActive;
        next.recipe.spots = cur.spots;
        const Recipe defaults;
        copyLensFields(lensSharedAcrossModes ? cur : defaults, next.recipe);
        // These three come after copyLensFields, so a mode entered for the first time has them at
        // their defaults even when the lens settings are shared.
        next.recipe.defringe.edgeHalo = defaults.defringe.edgeHalo;
        next.recipe.defringe.edgeColor = defaults.defringe.edgeColor;
        next.recipe.defringe.edgeWidth = defaults.defringe.edgeWidth;
        next.whiteBalance = noFilm ? 1 : 0;
        next.customTemperature = 5500;
        next.customTint = 0;
        if (!noFilm)
            startFilmEditOnNewPicturesFilm(next.recipe);
        if (noFilm)
            applyNewRawProfile(next, currentPath);
    }
    // Set last, since next may be the stored Look or a new one; either way it must now carry the
    // mode just left.
    next.otherMode = lookToBytes(saved);
    return next;
}

void Document::setNoFilm(bool noFilm)
{
    if (look.recipe.noFilm == noFilm)
        return;
    // Worked out before the switch. Afterwards otherMode holds the RAW Look just left, whose
    // noFilm is true, and every switch to film would pass for the first.
    bool firstFilmEdit = false;
    if (!noFilm) {
        const auto stored = lookFromBytes(look.otherMode);
        firstFilmEdit = !stored || stored->recipe.noFilm;
    }
    history->perform(noFilm ? "No Film" : "Film", [this, noFilm] {
        edited();
        restoreLook(lookForMode(look, noFilm));
    });
    // The two modes have their own masks and gradients, so the selected id may name nothing in the
    // Look now in place. It is kept when either list still has it.
    if (!selectedMask.empty()) {
        bool present = false;
        for (const LocalMask &m : look.recipe.masks)
            present = present || m.id == selectedMask;
        for (const ExposureGradient &g : look.recipe.exposureGradients)
            present = present || g.id == selectedMask;
        if (!present) {
            selectedMask.clear();
            announce(Area::Look);
        }
    }
    if (firstFilmEdit)
        emit filmEditStarted();
}

void Document::setFilm(const std::string &stockId)
{
    if (stockId == look.recipe.filmStock)
        return;
    setRecipe(withFilmStock(look.recipe, QString::fromStdString(stockId), *filmPack));
}

void Document::setLensSharedAcrossModes(bool on)
{
    if (on == lensSharedAcrossModes)
        return;
    lensSharedAcrossModes = on;
    appSettings()->setValue(QStringLiteral("lensSharedAcrossModes"), on);
    // Turning sharing on copies this mode's lens settings over those stored for the other mode.
    // Turning it off changes neither Look; they only stop following each other.
    if (on) {
        if (auto other = lookFromBytes(look.otherMode)) {
            edited();
            copyLensFields(look.recipe, other->recipe);
            look.otherMode = lookToBytes(*other);
        }
    }
    announce(Area::Look);
}

void Document::resetDigital()
{
    // The tone put back is that of the mode in use, digital for RAW and filmBasic for film. All
    // the changes go into one copy, so setRecipe is called once for the whole reset.
    Recipe r = look.recipe;
    (r.noFilm ? r.digital : r.filmBasic) = BasicTone{};
    r.clarity = 0;
    r.vibrance = 0;
    r.saturation = 0;
    setRecipe(r);
}

QString Document::filmTitle(const Recipe &r) const
{
    if (r.noFilm)
        return QStringLiteral("No film (RAW)");
    QString title = listedName(filmPack->filming, r.filmStock);
    const FilmStock *stock = filmPack->findStock(r.filmStock);
    if (stock) {
        // The same rule as in isPositiveStock, and the two must stay in step: instant film is
        // positive whatever scanFilm says, and otherwise a set scanFilm outranks the stock's own
        // kind. A positive has no paper to name.
        const bool positive = stock->isInstant() || (r.scanFilm ? *r.scanFilm : stock->isPositive());
        if (!positive)
            return title + QStringLiteral(" on ") + listedName(filmPack->printing, r.printStock);
    }
    // This asks for the stock's own kind, not the value worked out above: a negative film with
    // scanFilm true gets past the return for prints and still has its scanner named.
    if (const LabScanner *scanner = findLabScanner(QString::fromStdString(r.labScan));
        scanner && stock && !stock->isPositive())
        title += QStringLiteral(", ") + scanner->name;
    return title;
}

QString Document::currentFilmTitle() const
{
    return filmTitle(look.recipe);
}

bool Document::isPositiveStock() const
{
    const Recipe &r = look.recipe;
    const FilmStock *stock = currentFilmStock();
    // An unknown stock has no kind to go by, so it counts as positive only when scanFilm is set
    // and true.
    if (!stock)
        return r.scanFilm && *r.scanFilm;
    if (stock->isInstant())
        return true;
    return r.scanFilm ? *r.scanFilm : stock->isPositive();
}

bool Document::isNegativeStock() const
{
    return !isPositiveStock();
}

// A positive is not printed on paper here, so the answer is false for it even when printStock
// names a monochrome paper.
bool Document::isBlackAndWhitePrint() const
{
    const FilmStock *paper = filmPack->findStock(look.recipe.printStock);
    if (!paper || isPositiveStock())
        return false;
    return paper->isMonochrome();
}

double Document::printFilterMiredScale() const
{
    return isPositiveStock() ? 1.7 : 4.2;
}
