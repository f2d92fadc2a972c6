/*
 * Builds the feature slides from what the installed pack and presets contain, and decides which of
 * them to show at startup. The counts flow from readPackFacts through slidesFor into a list that
 * is built once per run. slidesToShow then filters it by two saved switches and the version last
 * seen. It also saves the running version as seen, so it should be called once per start: a second
 * call finds nothing new to report.
 */
#include "ui/tours/FeatureSlides.h"

#include "film/FilmPack.h"
#include "library/PresetLibrary.h"
#include "platform/AppData.h"
#include "platform/AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QVersionNumber>

#include <stdexcept>

namespace features {
namespace {

// These names are stored in the user's settings. Renaming one drops the saved choice, and reading
// falls back to the default.
const QString kAtStart = QStringLiteral("features/atStart");
const QString kNewAfterUpdate = QStringLiteral("features/newAfterUpdate");
const QString kSeen = QStringLiteral("features/seen");

// A negative count means not known, and one unknown count drops both numbers. Zero is a real count
// here. One film and 12 papers give "1 film profile, 12 papers".
QString stocksTitle(const PackFacts &facts)
{
    if (facts.films < 0 || facts.papers < 0)
        return QStringLiteral("Film profiles and papers");
    return QStringLiteral("%1 film %2, %3 %4")
        .arg(facts.films)
        .arg(QLatin1String(facts.films == 1 ? "profile" : "profiles"))
        .arg(facts.papers)
        .arg(QLatin1String(facts.papers == 1 ? "paper" : "papers"));
}

QString stocksText(const PackFacts &facts)
{
    // Names at most six films. Eight names give the first six and " and more"; exactly six give no
    // such ending, since the two sizes are then equal.
    const QStringList names = facts.filmNames.mid(0, 6);
    const QString lead =
        names.isEmpty()
            ? QStringLiteral("Every film of the pack")
            : names.join(QStringLiteral(", ")) +
                  (facts.filmNames.size() > names.size() ? QStringLiteral(" and more") : QString());
    return lead + QStringLiteral(", each printed on the paper you choose or scanned the way a lab's "
                                 "Frontier or Noritsu scans it.");
}

QString presetsTitle(const PackFacts &facts)
{
    // Unlike the stocks title, zero is also shown without a number here.
    if (facts.presets <= 0)
        return QStringLiteral("Presets and color grades");
    return QStringLiteral("%1 presets and color grades").arg(facts.presets);
}

} // namespace

// The pack and the presets are read independently, so a failure to read the pack still leaves the
// presets counted.
PackFacts readPackFacts(const QString &packsFolder, const QString &presetsFolder)
{
    PackFacts facts;
    // Only std::runtime_error is taken as a missing pack; other exceptions reach the caller.
    try {
        const QJsonObject index = readJsonObject(QDir(packsFolder).filePath(QStringLiteral("index.json")));
        const std::vector<StockInfo> films = readStockIndex(index, QStringLiteral("filming"));
        // Counting starts only once the film list has been read. If that read throws, films keeps
        // its initial value. If the later read of the papers throws, films stays counted and
        // papers keeps its initial value.
        facts.films = 0;
        // The count and the names grow together, so filmNames holds as many entries as films says.
        // Stocks not offered as films are in neither.
        for (const StockInfo &film : films)
            if (film.offeredAsFilm()) {
                ++facts.films;
                facts.filmNames.append(film.name);
            }
        facts.papers = int(readStockIndex(index, QStringLiteral("printing")).size());
    } catch (const std::runtime_error &) {
        // No pack: the slides speak of films without counting them.
    }
    if (!presetsFolder.isEmpty() && QDir(presetsFolder).exists())
        facts.presets = int(presets::PresetLibrary(presetsFolder).presets().size());
    return facts;
}

// The folders are read at the first call and the result is kept until the program ends, so packs
// or presets added meanwhile don't change the numbers.
const PackFacts &shippedPackFacts()
{
    static const PackFacts facts = [] {
        const AppData data = makeAppData();
        return readPackFacts(data.packs, data.presets);
    }();
    return facts;
}

// The list order is the display order. A slide's version decides whether slidesToShow counts it as
// new, so a slide added for a release needs that release's number or users who update won't see
// it. Ready stands last and is never counted as new.
QList<Slide> slidesFor(const PackFacts &facts)
{
    // Titles are read as UTF-8. The two slides whose titles are put together from the facts build
    // a Slide directly, because this helper takes a literal title.
    auto s = [](const char *version, const char *title, QString text, int art) {
        return Slide{version, QString::fromUtf8(title), std::move(text), art};
    };
    auto t = [](const char *text) { return QString::fromUtf8(text); };
    return {
        s("0.9.8", "Film looks from the digital lab",
          t("Halvex develops your RAW photos the way real film works. It is not a filter laid on top: the "
            "light of your picture exposes a real film stock, the film is developed, and then Halvex "
            "simulates a print on paper or a lab scan."),
          FilmStrip),
        s("0.9.8", "Film Edit and RAW Edit",
          t("<b>Film Edit</b> runs your picture through film and paper, with the film's colour, grain and "
            "glow. "
            "<b>RAW Edit</b> is a full RAW editor for the digital look: white balance, tone, presence and "
            "colour. "
            "Switch at any time on any picture: each mode keeps its own edit, so one never changes the "
            "other."),
          RawVsFilm),
        s("0.9.8", "The real process, step by step",
          t("The light of each colour is exposed on the film's three layers, developed into dyes and printed "
            "or "
            "scanned, with films modelled from published data sheet figures. So it behaves like film: "
            "overexposed negatives hold their "
            "highlights, and tungsten film turns blue in daylight for the real reason."),
          Process),
        Slide{"0.9.8", stocksTitle(facts), stocksText(facts), Stocks},
        Slide{"0.9.8", presetsTitle(facts),
              t("Lab scans, Kodachrome and Ektachrome slides, Aerochrome infrared, moody looks such as "
                "Midwest emo "
                "and Magic pastel, and colour grades inspired by movies such as Her, Joker, Fury Road and "
                "Moonlight. Rest the pointer on one to preview it, and save your own."),
              Looks},
        s("0.9.8", "Merge to HDR",
          t("Pick a bracket of RAW files in the filmstrip, right-click, and Merge to HDR. Halvex lines them "
            "up and "
            "blends them into one RAW with the shadows and highlights of all of them, ready to develop on "
            "film."),
          Hdr),
        s("0.9.8", "AI masks, on your own computer",
          t("Select the sky, people, the subject or an object in one click, or paint with a brush and draw "
            "gradients, then dodge, burn or recolour just that part. The AI runs on your PC: nothing is "
            "uploaded."),
          Masks),
        s("0.9.8", "Clean up and Super Scale",
          t("<b>AI Noise Removal</b> cleans high-ISO noise before the film's grain goes on. <b>Super "
            "Scale</b> "
            "doubles a picture's size with a network trained on photographs. Spot removal, lens corrections "
            "and "
            "Upright straighten out the rest."),
          CleanUp),
        s("0.9.8", "Crop, straighten and real frames",
          t("Crop and level in a moment, with guides from the rule of thirds to the golden spiral. Borders "
            "come "
            "from real scans of film and darkroom prints, such as the filed carrier shown, not drawn edges."),
          Frames),
        s("0.9.8", "Works with your gear",
          t("The Halvex Stream Deck plugin puts films, sliders and actions on real keys and dials. \"Show in "
            "ORVIK\" sends a picture to Corvane Studio's photo library to rate it, and Halvex reads the "
            "stars "
            "back."),
          Gear),
        s("0.10.0", "Make it yours",
          t("Build your own <b>user panels</b> with the + beside the tabs, one set for RAW Edit and one for "
            "Film "
            "Edit, in your own order and colour. Shape the light with <b>Wide Exposure</b> and <b>Broad "
            "White</b> and the gentle <b>Parametric Curve</b>."),
          RawVsFilm),
        s("0.10.1", "Your photo library",
          t("<b>Browse</b> (B) flips through a whole folder at full size. Search the folder, or stack "
            "<b>filters</b> on any field: keywords, people, places, camera, rating, date. Edit titles, "
            "captions, "
            "keywords and more in the <b>Info</b> panel, for one picture or many. With ORVIK, both programs "
            "read "
            "and write the same metadata and neither overwrites the other's."),
          Gear),
        s("0.11.0", "Faster, with new looks",
          t("RAWs open in about a third of the time and sliders stay smooth while you drag. Bright <b>lamps "
            "glow</b> instead of clipping, <b>Auto</b> white balance is a click away, and there are new "
            "films "
            "(<b>LomoChrome Turquoise</b>), scanners and Portra lab scan presets."),
          RawVsFilm),
        s("0.11.3", "Pictures that open at once",
          t("A picture you have seen before shows up <b>instantly</b>, and the next one in the filmstrip is "
            "ready "
            "before you get there. Clipped skies rebuild softly with <b>Filmic</b> highlights (Profile › "
            "Highlights), and <b>Fill hue</b> can give a blown sky its blue back."),
          RawVsFilm),
        s("0.9.8", "Ready when you are",
          t("Take the quick tour to see where everything is, or jump straight in. Help › Features Overview "
            "shows "
            "these slides again, and Help › Walkthrough the tour."),
          Ready),
    };
}

// Built once from the shipped facts. The returned reference stays valid for the rest of the run.
const QList<Slide> &allSlides()
{
    static const QList<Slide> slides = slidesFor(shippedPackFacts());
    return slides;
}

// Counts as on until the user changes it, so a first start shows the whole list.
bool atStart()
{
    return appSettings()->value(kAtStart, true).toBool();
}

void setAtStart(bool on)
{
    appSettings()->setValue(kAtStart, on);
}

// Matters only while the slides at start are switched off, because slidesToShow tests atStart
// first.
bool newAfterUpdate()
{
    return appSettings()->value(kNewAfterUpdate, true).toBool();
}

void setNewAfterUpdate(bool on)
{
    appSettings()->setValue(kNewAfterUpdate, on);
}

QList<Slide> slidesToShow()
{
    return slidesToShow(allSlides());
}

// There are three outcomes: the full list when slides at start are on; nothing when no earlier
// version is recorded or news is switched off; otherwise the slides newer than the version last
// seen.
QList<Slide> slidesToShow(const QList<Slide> &slides)
{
    const QVersionNumber current = QVersionNumber::fromString(QCoreApplication::applicationVersion());
    // The old value must be read before the next line overwrites it, or the running version would
    // be compared with itself and nothing would count as new.
    const QString seenText = appSettings()->value(kSeen, QString()).toString();
    // Saved before any of the returns, so a start that shows the full list, or none, counts as
    // seen too. Switching the slides at start off later then doesn't bring up old news. After a
    // downgrade the lower version is saved, and a later update shows its slides again.
    appSettings()->setValue(kSeen, current.toString());
    if (atStart())
        return slides;
    if (seenText.isEmpty() || !newAfterUpdate())
        return {};
    const QVersionNumber seen = QVersionNumber::fromString(seenText);
    QList<Slide> fresh;
    // Versions are compared number by number, so 0.10.0 counts as later than 0.9.8, which a text
    // comparison would get wrong. With 0.10.0 last seen, the slides of 0.10.1, 0.11.0 and 0.11.3
    // are returned in list order. The closing Ready slide is left out whatever its version.
    for (const Slide &slide : slides)
        if (slide.art != Ready &&
            QVersionNumber::compare(QVersionNumber::fromString(QLatin1String(slide.version)), seen) > 0)
            fresh.append(slide);
    return fresh;
}

} // namespace features
