#pragma once
// The slides of the features overview, the settings that decide when they
// appear, and the rule that picks the slides of one start.

#include <QList>
#include <QString>
#include <QStringList>

namespace features {

// The animated picture a slide shows (painted by Art, in SlideArt.h).
enum ArtKind : int { FilmStrip, RawVsFilm, Process, Stocks, Looks, Hdr, Masks, CleanUp, Frames, Gear, Ready };

struct Slide {
    const char *version = ""; // the release that introduced it, "0.9.8"
    QString title;            // plain text
    QString text;             // rich text, bold phrases in <b>
    int art = 0;              // an ArtKind
};

// What the slides count and name, read from the shipped film pack and
// presets: never written into the texts by hand. A count below 0 is unknown.
struct PackFacts {
    int films = -1;        // films the pickers offer as film
    int papers = -1;       // print stocks
    int presets = -1;      // built-in presets
    QStringList filmNames; // display names of the offered films, in pack order
};

// Reads the pack's index.json in packsFolder and counts the presets in
// presetsFolder; whatever cannot be read stays unknown.
PackFacts readPackFacts(const QString &packsFolder, const QString &presetsFolder);

// The facts of the program's own pack and presets, read once.
const PackFacts &shippedPackFacts();

// The 15 slides, their texts filled from the facts.
QList<Slide> slidesFor(const PackFacts &facts);

// slidesFor(shippedPackFacts()), built on first call and never changed.
const QList<Slide> &allSlides();

bool atStart();
void setAtStart(bool on);
bool newAfterUpdate();
void setNewAfterUpdate(bool on);

// The slides of this start (possibly none); records the running version in
// "features/seen" whatever the result.
QList<Slide> slidesToShow();

// slidesToShow over a given slide list, for tests with their own list.
QList<Slide> slidesToShow(const QList<Slide> &slides);

} // namespace features
