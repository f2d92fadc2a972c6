/*
 * Builds the description as one string that grows from the film stock to its camera filter and
 * then to a single ending: lab scan, instant print, paper, slide scan or light table. Digital
 * development and lab scans return early, so the endings after them are not reached. A film or
 * paper the pack can't find is named by the recipe's own id instead.
 */
#include "engine/model/LookDescription.h"

#include "film/FilmPack.h"
#include "film/ScanRoutes.h"
#include "film/Scanners.h"

namespace {

QString filterTitle(const LensFilter &filter)
{
    return filter.wratten.isEmpty() ? filter.name
                                    : filter.name + QStringLiteral(", Wratten ") + filter.wratten;
}

} // namespace

std::pair<QString, QString> lookDescription(const Recipe &recipe, FilmPack &pack, const QString &version)
{
    const QString software =
        version.isEmpty() ? QStringLiteral("Halvex") : QStringLiteral("Halvex ") + version;
    // RAW Edit prints no film: the recipe's film fields are only kept for Film Edit.
    if (recipe.noFilm)
        return {software, QStringLiteral("Digital development (RAW Edit); no film simulated")};
    const FilmStock *film = pack.findStock(recipe.filmStock);
    QString text = QStringLiteral("Film: ") + (film ? film->name : QString::fromStdString(recipe.filmStock));
    const bool instant = film && film->isInstant();
    // True when the film itself is looked at or scanned, with no paper between. Instant film
    // forces it, then an explicit scanFilm decides, and only without one does positive film imply
    // it.
    bool direct = false;
    if (instant)
        direct = true;
    else if (recipe.scanFilm)
        direct = *recipe.scanFilm;
    else
        direct = film && film->isPositive();
    std::optional<int> temperature;
    if (film) {
        temperature = film->processingTemperature(recipe.processingTemperature);
        std::optional<QString> filterId;
        if (recipe.lensFilter)
            filterId = QString::fromStdString(*recipe.lensFilter);
        if (const LensFilter *filter = film->lensFilter(filterId))
            text += QStringLiteral("; camera filter: ") + filterTitle(*filter);
    }
    // The lab scan is named only while the recipe's print stock is that scanner's own paper; with
    // another paper the text falls through to the endings below.
    const LabScanner *lab = findLabScanner(QString::fromStdString(recipe.labScan));
    if (lab && !instant && !direct && !(film && film->isPositive()) &&
        QString::fromStdString(recipe.printStock) == lab->paper)
        return {software, text + QStringLiteral("; lab scan: ") + lab->name};
    if (instant && temperature)
        text += QStringLiteral("; instant print, processed at %1 F").arg(*temperature);
    else if (instant)
        text += QStringLiteral("; instant print");
    else if (!direct) {
        const FilmStock *paper = pack.findStock(recipe.printStock);
        text +=
            QStringLiteral("; paper: ") + (paper ? paper->name : QString::fromStdString(recipe.printStock));
    } else {
        const SlideScanner *slide = nullptr;
        // A std::exception from the lookup counts as no slide scanner, so the text ends with the
        // light table.
        try {
            slide = film ? slideScannerFor(recipe, film) : nullptr;
        } catch (const std::exception &) {
            slide = nullptr;
        }
        text += slide ? QStringLiteral("; slide scan: ") + slide->name
                      : QStringLiteral("; viewed on a light table");
    }
    return {software, text};
}
