// Build step 11: the Basic panel. Its tone rows edit the block of the edited
// recipe's mode (digital in RAW Edit, filmBasic in Film Edit); with a mask
// edited, Exposure sets the mask's own stops.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Returns a reference into the recipe passed in, so assigning through it edits that recipe. The
// mode is looked up on each call, which lets one slider serve both blocks.
BasicTone &currentBlock(Recipe &r)
{
    return r.noFilm ? r.digital : r.filmBasic;
}

// When a row is on the page: RawOnly needs noFilm, while Ranges needs either Film Edit or one of
// the pure tone mappers in RAW Edit. Always rows get no visibility refresher at all.
enum class Shown { Always, RawOnly, Ranges };

// One slider of the tone table, described as data so that buildTone can make all of them in a
// single loop.
struct ToneRow {
    const char *name;
    double min, max, defaultValue;
    // A member pointer names the field without naming a block, so the same row works on digital
    // and on filmBasic.
    double BasicTone::*member;
    // Left empty, these are invalid colors and the slider keeps its ordinary track. Only left is
    // tested, so a colored row must give both.
    QColor left, right;
    Shown shown;
    const char *tip;
};

// The order here is the order on the page. Labels and members do not always match: "Highlights
// intensity" edits highlightsStrength, while "Flatten highlights" edits highlightsIntensity, so go
// by the member pointer when changing a row. Range rows rest at 50 and the others at 0; these
// defaults should agree with a fresh BasicTone, which is what the reset link assigns and compares
// with.
const ToneRow toneRows[] = {
    {"Contrast",
     -100,
     100,
     0,
     &BasicTone::contrast,
     {},
     {},
     Shown::Always,
     "Steepens or flattens the tone curve about mid-gray: more contrast darkens the shadows and brightens "
     "the "
     "highlights, without moving mid-gray."},
    {"Lightness",
     -100,
     100,
     0,
     &BasicTone::lightness,
     {},
     {},
     Shown::Always,
     "Tessin's Lightness, its own curve: brightens or darkens the picture through the middle tones while "
     "black and "
     "white stay where they are. Unlike Exposure it does not push the highlights off the top."},
    {"Highlights",
     -100,
     100,
     0,
     &BasicTone::highlights,
     {},
     {},
     Shown::Always,
     "Brightens or darkens the bright parts of the picture. Pull it down to bring back detail in a bright "
     "sky or a "
     "white shirt. It works on bright areas, not single pixels, so texture inside them keeps its contrast."},
    {"Highlights intensity", 0, 100, 0, &BasicTone::highlightsStrength, QColor(59, 29, 94),
     QColor(185, 116, 255), Shown::Always,
     "More of the Highlights slider, whichever way it is moved: at 100 it works twice as hard, and the "
     "bright areas "
     "gain contrast with it rather than going flat. It does nothing while Highlights is at 0."},
    {"Flatten highlights", 0, 100, 0, &BasicTone::highlightsIntensity, QColor(15, 61, 62),
     QColor(45, 212, 191), Shown::Always,
     "Presses the bright tones closer together as Highlights moves them: to the right it reaches a wider, "
     "softer "
     "range of them and evens them out. 0 leaves them as Highlights sets them. It does nothing while "
     "Highlights is "
     "at 0."},
    {"Deepen Highlights", -100, 100, 0, &BasicTone::deepenHighlights, QColor(255, 255, 255), QColor(0, 0, 0),
     Shown::Always,
     "Pumps up the contrast inside the bright areas: clouds, lit walls, skin in the sun and water gain depth "
     "and "
     "shape, while the darker tones and pure white stay where they are. It is a smooth curve across the "
     "highlights "
     "rather than sharpening, so nothing turns crunchy. Left flattens the highlights instead. In RAW Edit "
     "and in "
     "Film Edit."},
    {"Highlights range",
     0,
     100,
     50,
     &BasicTone::highlightsRange,
     {},
     {},
     Shown::Ranges,
     "How far down the tones Highlights reaches. Left, only the very brightest; right, on down toward the "
     "middle "
     "tones. 50 is the usual. In RAW Edit with Halvex RAW, and in Film Edit; it does nothing while "
     "Highlights is at "
     "0."},
    {"Shadows",
     -100,
     100,
     0,
     &BasicTone::shadows,
     {},
     {},
     Shown::Always,
     "Brightens or darkens the dark parts, leaving the blacks and the highlights alone. Push it up to open "
     "up detail "
     "in the shade. It lifts dark areas as a whole, not pixel by pixel, so what is in them keeps its depth "
     "and "
     "contrast rather than going flat."},
    {"Shadows range",
     0,
     100,
     50,
     &BasicTone::shadowsRange,
     {},
     {},
     Shown::Ranges,
     "How far up the tones Shadows reaches. Left, only the deepest shadows; right, on up toward the middle "
     "tones. 50 "
     "is the usual. In RAW Edit with Halvex RAW, and in Film Edit; it does nothing while Shadows is at 0."},
    {"Whites",
     -100,
     100,
     0,
     &BasicTone::whites,
     {},
     {},
     Shown::Always,
     "Moves the very brightest tones: up to make whites brighter and cleaner, down to hold them off white."},
    {"Whites range",
     0,
     100,
     50,
     &BasicTone::whitesRange,
     {},
     {},
     Shown::Always,
     "How much of the picture Whites moves. Left, only the very brightest tones; right, it reaches down "
     "through the "
     "light and middle tones too. 50 is the top two thirds of what is on screen. It does nothing while "
     "Whites is at "
     "0."},
    {"Broad White",
     -100,
     100,
     0,
     &BasicTone::broadWhite,
     {},
     {},
     Shown::RawOnly,
     "Brightens (or darkens) the light half of the picture on a wide, soft curve: from the top of the "
     "shadows up "
     "through the highlights, more the brighter it is, so the picture opens up and glows. Whites, above, "
     "works on "
     "the brightest tones alone. RAW Edit's."},
    {"Mid highlights",
     -100,
     100,
     0,
     &BasicTone::midHighlights,
     {},
     {},
     Shown::RawOnly,
     "A second Whites: right brightens the upper middle tones (faces, walls, a lit field, a soft sky) so the "
     "picture "
     "opens up and glows, left brings them down. It leaves the very brightest highlights where they are, so "
     "nothing "
     "new clips, and leaves the shadows alone. RAW Edit's."},
    {"Mid highlights range",
     0,
     100,
     50,
     &BasicTone::midHighlightsRange,
     {},
     {},
     Shown::RawOnly,
     "How far down the tones Mid highlights reaches. Left, only the upper light tones; right, on down "
     "through the "
     "middle tones. 50 is as it always was. It does nothing while Mid highlights is at 0."},
    {"Blacks",
     -100,
     100,
     0,
     &BasicTone::blacks,
     {},
     {},
     Shown::Always,
     "The darkest tones: left deepens them, the deepest most, while the shadows keep their detail and their "
     "color; "
     "right opens them up and lifts black a touch. It bends the bottom of the curve rather than cutting off "
     "at a "
     "black point, so nothing goes to flat black until the far left."},
    {"Blacks range",
     0,
     100,
     50,
     &BasicTone::blacksRange,
     {},
     {},
     Shown::Always,
     "How much of the picture Blacks moves. Left, only the deepest tones; right, it reaches up through the "
     "dark and "
     "middle tones too. 50 is as it always was. It does nothing while Blacks is at 0."},
    {"Deepness",
     -100,
     100,
     0,
     &BasicTone::deepness,
     {},
     {},
     Shown::Always,
     "Tessin's Black slider, its own curve: right sets a deeper black point and pulls the shadows down into "
     "it for "
     "depth and contrast in the dark tones; left lifts the blacks. It works on the RAW's light before the "
     "tone curve, "
     "so it reaches further than Blacks."},
};

// Gates the auto-match toggle and, in RAW Edit, the Ranges rows. The names are compared exactly,
// so a further mapper of this kind has to be added here to get those controls.
bool pureMapper(const Recipe &r)
{
    return r.toneMapper == "pure" || r.toneMapper == "pure2";
}

// The Basic section: the RAW's tone and colour, or the same on the finished print.
class DigitalPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildExposure(QVBoxLayout *layout);
    void buildTone(QVBoxLayout *layout);
    void buildEarlier(QVBoxLayout *layout);
    ParamSlider *blockSlider(const QString &name, double min, double max, double defaultValue, int decimals,
                             const QString &unit, double BasicTone::*member, const QString &tip);
    void refreshSection();

    // Set by build() and read by refreshSection(), which tests neither this nor reset for null;
    // both must exist before that refresher can run.
    Section *section = nullptr;
    LinkButton *reset = nullptr;
    // Used twice, when the section is made and whenever a refresh returns it to RAW Edit, so both
    // show the same words.
    const QString rawNote = QStringLiteral("The RAW's tone and color, as a RAW developer sets them.");
};

} // namespace

// Adds the rows from top to bottom in call order: exposure, tone, presence, the earlier sliders,
// then the reset link. Each part also leaves refreshers behind that bring its widgets back in line
// with the document.
void DigitalPanel::build()
{
    section = addSection(QStringLiteral("Basic"), rawNote, true);
    QVBoxLayout *layout = section->contentLayout();
    buildExposure(layout);
    buildTone(layout);

    layout->addSpacing(4);
    QLabel *presence = noteLabel(QStringLiteral("Presence"));
    QFont presenceFont = theme::smallFont();
    presenceFont.setWeight(QFont::Medium);
    presence->setFont(presenceFont);
    layout->addWidget(presence);
    addPresenceSliders(layout);
    buildEarlier(layout);

    reset = new LinkButton(QStringLiteral("Reset Basic"));
    // With a mask edited only the tone block is replaced by a default one, through the same edit()
    // path the sliders use. Otherwise the document does the reset. The choice is made at the
    // click, so the link follows whatever is being edited then.
    connect(reset, &QPushButton::clicked, this, [this] {
        if (maskEdited())
            edit([](Recipe &r) { currentBlock(r) = BasicTone{}; });
        else
            document.resetDigital();
    });
    layout->addWidget(reset);
    // Pushed after reset is created, because refreshSection() uses both the section and the link.
    refreshers.push_back([this] { refreshSection(); });
}

// Exposure, of the picture or of the mask edited, and auto exposure.
void DigitalPanel::buildExposure(QVBoxLayout *layout)
{
    auto *exposure = new ParamSlider(QStringLiteral("Exposure"), -5, 5, 0, 2, QStringLiteral(" EV"));
    exposure->setObjectName(QStringLiteral("basicExposure"));
    exposure->setTag(QStringLiteral("good for brightening"));
    exposure->setTip(QStringLiteral("The picture's exposure in stops: +1 doubles the light, -1 halves it. "
                                    "Moving it turns automatic exposure off."
                                    "\n\nWhy it moves twice: the exposure itself changes at once; a moment "
                                    "later Highlights, Shadows and Dynamic "
                                    "Range look again at where the tones now land and do their work on them "
                                    "there, so a sky you brought down "
                                    "stays down and shadows you lifted stay lifted. That second step is why "
                                    "it feels like an overall brightness "
                                    "rather than a plain exposure."));
    // One slider with two targets: the stops of the edited mask, or the picture's exposureEV.
    // Which one is decided on each move, so the connection stays valid as masks are picked and
    // left.
    connect(exposure, &ParamSlider::valueChanged, this, [this](double v) {
        if (maskEdited()) {
            // A mask's stops print darker when positive: Exposure stores its negation.
            Recipe r = document.currentLook().recipe;
            // This works on a copy of the whole recipe, because the stops belong to the entry in
            // its mask list, found by id. The slider runs to 5 but stops are held within 4:
            // dragging to +5 stores -4, and the refresher then shows +4. If no mask has the id,
            // the recipe goes back unchanged.
            for (LocalMask &m : r.masks)
                if (m.id == editedMaskId())
                    m.stops = std::clamp(-v, -4.0, 4.0);
            document.setRecipe(r);
            return;
        }
        // Both fields change in one edit. Were rawAutoExposure left on, the refresher would put
        // the metered value back in place of the one just chosen.
        edit([v](Recipe &r) {
            r.exposureEV = v;
            r.rawAutoExposure = false;
        });
    });
    // Shows the value in force: the mask's stops with the sign turned back, else the metered
    // exposure while automatic is on and a reading exists, else the stored exposureEV. So with
    // automatic on but nothing metered yet, the slider shows the stored number.
    refreshers.push_back([this, exposure] {
        const Recipe &r = document.currentLook().recipe;
        if (const LocalMask *m = editedMask(r))
            exposure->setValue(-m->stops);
        else
            exposure->setValue(r.rawAutoExposure && document.meteredExposureNow()
                                   ? *document.meteredExposureNow()
                                   : r.exposureEV);
        // Depends on the mode alone, so in Film Edit the slider is hidden with a mask edited too.
        exposure->setVisible(r.noFilm);
    });
    refreshLastAfterRenders();
    layout->addWidget(exposure);

    auto *autoRow = new ToggleRow(QStringLiteral("Auto exposure"));
    autoRow->setToolTip(QStringLiteral(
        "Off, the picture is as the camera exposed it. On, it meters the frame: the middle tones brought "
        "most of the "
        "way to a mid gray, the brightest kept from running into white. Move Exposure to take over."));
    connect(autoRow, &ToggleRow::toggled, this, [this](bool on) {
        edit([&](Recipe &r) {
            // Turning automatic off keeps the picture where it is: with 0 stored and 0.85 metered,
            // exposureEV becomes 0.85 instead of the picture falling back to 0. This has to come
            // before the next assignment, since it tests the old rawAutoExposure. Without a
            // reading, the stored value stays.
            if (!on && r.rawAutoExposure && document.meteredExposureNow())
                r.exposureEV = *document.meteredExposureNow();
            r.rawAutoExposure = on;
        });
    });
    // Automatic exposure is a setting of the whole picture, so the row goes away while a mask is
    // edited as well as in Film Edit.
    refreshers.push_back([this, autoRow] {
        const Recipe &r = document.currentLook().recipe;
        autoRow->setChecked(r.rawAutoExposure);
        autoRow->setVisible(r.noFilm && !maskEdited());
    });
    layout->addWidget(autoRow);
}

// A slider over a value of the Basic block the edit is in.
ParamSlider *DigitalPanel::blockSlider(const QString &name, double min, double max, double defaultValue,
                                       int decimals, const QString &unit, double BasicTone::*member,
                                       const QString &tip)
{
    // The lambda captures only the member and finds the block anew for each recipe it is given.
    // Binding to a block here would leave the slider on the old one after a change between RAW
    // Edit and Film Edit.
    return boundSlider(
        name, min, max, defaultValue, decimals, unit,
        [member](Recipe &r) -> double & { return currentBlock(r).*member; }, tip);
}

// Wide Exposure and the auto-match toggle are made by hand, as they need a unit, a tag or a Recipe
// field that the table cannot express; the remaining rows come from toneRows.
void DigitalPanel::buildTone(QVBoxLayout *layout)
{
    // Stored in the Basic block like the table's rows, and given no visibility refresher, so it
    // stays in both modes and with a mask edited.
    ParamSlider *wide = blockSlider(
        QStringLiteral("Wide Exposure"), -2, 2, 0, 2, QStringLiteral(" EV"), &BasicTone::wideExposure,
        QStringLiteral(
            "Exposure the way a tone curve's midpoint moves: drag it and the middle of the picture goes up "
            "or down by about that many stops while black stays black and white stays white, so the whole "
            "picture follows with its contrast kept, rather than flattening. Exposure, above, is the RAW's "
            "light; this works on the picture as developed. In Film Edit it works on the finished print."));
    wide->setTag(QStringLiteral("good for darkening"));
    layout->addWidget(wide);

    ToggleRow *match =
        toggle(QStringLiteral("Auto-matched tone curve"), &Recipe::rawAutoMatch,
               QStringLiteral("Halvex RAW's tone fitted to the camera's JPEG inside the RAW: the "
                              "contrast and brightness the camera gave it, as a start, with all the "
                              "RAW's range still there to edit. Off, the RAW's neutral, linear start. "
                              "Only with the Halvex RAW profile."));
    // Hiding the toggle does not clear rawAutoMatch, so the choice is still there when a pure
    // mapper is picked again.
    refreshers.push_back([this, match] {
        const Recipe &r = document.currentLook().recipe;
        match->setVisible(r.noFilm && pureMapper(r));
    });
    layout->addWidget(match);

    for (const ToneRow &row : toneRows) {
        // Table rows have no unit and no decimals; a value needing either has to be built outside
        // the loop, as Wide Exposure is.
        ParamSlider *s = blockSlider(QString::fromUtf8(row.name), row.min, row.max, row.defaultValue, 0,
                                     QString(), row.member, QString::fromUtf8(row.tip));
        if (row.left.isValid())
            s->setTrack(row.left, row.right);
        if (row.shown != Shown::Always) {
            const Shown shown = row.shown;
            // The slider pointer and the rule are captured by value, because the refresher runs
            // long after this pass of the loop has ended.
            refreshers.push_back([this, s, shown] {
                const Recipe &r = document.currentLook().recipe;
                // Highlights range, for example, shows in Film Edit with any mapper, but in RAW
                // Edit only with "pure" or "pure2". Broad White shows in RAW Edit whatever the
                // mapper. A hidden row keeps its stored value.
                s->setVisible(shown == Shown::RawOnly ? r.noFilm : (!r.noFilm || pureMapper(r)));
            });
        }
        layout->addWidget(s);
    }
}

// Vibrance and Saturation of an earlier version, shown only where a picture still uses them.
void DigitalPanel::buildEarlier(QVBoxLayout *layout)
{
    // These are the block's own vibrance and saturation, separate from the recipe's fields of the
    // same names that refreshSection() checks.
    const std::tuple<const char *, double BasicTone::*, const char *> earlier[] = {
        {"Vibrance", &BasicTone::vibrance,
         "Raises the saturation of the muted colors most and of the already vivid ones least, so skin and "
         "strong "
         "colors do not run over."},
        {"Saturation", &BasicTone::saturation,
         "Raises or lowers the saturation of every color alike. All the way down makes the picture black and "
         "white."},
    };
    for (const auto &[name, member, tip] : earlier) {
        // The suffix tells these apart from the current sliders of the same name. The range is
        // -100 to 100 with 0 as the resting value, and 0 is also what makes the row disappear.
        ParamSlider *s = blockSlider(
            QString::fromUtf8(name) + QStringLiteral(" (earlier)"), -100, 100, 0, 0, QString(), member,
            QString::fromUtf8(tip) +
                QStringLiteral(" From an earlier version, kept so this picture looks as it "
                               "did; set it to 0 and use the one above for the gentler, "
                               "perceptual kind."));
        // A plain copy, since C++17 does not let a lambda capture a structured binding.
        const auto m = member;
        // The cast is there only because currentBlock() takes a non-const recipe; the value is
        // read and never written. editedRecipe() is asked rather than the picture's recipe, so the
        // row follows the values being edited. Once the value is 0 the next refresh hides the row.
        refreshers.push_back(
            [this, s, m] { s->setVisible(currentBlock(const_cast<Recipe &>(editedRecipe())).*m != 0); });
        layout->addWidget(s);
    }
}

// Keeps the section's note and the reset link in step with the mode and with what is being edited.
// The note follows the picture's recipe even while a mask is edited.
void DigitalPanel::refreshSection()
{
    const Recipe &r = document.currentLook().recipe;
    section->setNote(r.noFilm
                         ? rawNote
                         : QStringLiteral("The same controls on the finished film print. The film and paper "
                                          "are as they were; these are laid over them."));
    // With a mask edited the link resets that mask's own Basic values, so
    // it is enabled by them rather than by the picture's.
    if (const LocalMask *m = editedMask(r)) {
        // Returns here so that the picture's own values cannot light the link for a mask that has
        // nothing to reset.
        reset->setEnabled(!(m->look.basic == BasicTone{}));
        return;
    }
    const BasicTone &block = r.noFilm ? r.digital : r.filmBasic;
    // The five presence values sit in the recipe, outside the tone block, so they are checked one
    // by one: clarity at 10 over an untouched block still enables the link. A new presence slider
    // needs its own term here.
    reset->setEnabled(!(block == BasicTone{} && r.clarity == 0 && r.punch == 0 && r.colorContrast == 0 &&
                        r.vibrance == 0 && r.saturation == 0));
}

// The panel is made on the heap because its signal handlers and refreshers hold its this pointer
// and run long after this call; as a local object it would be gone by then.
void Inspector::buildDigital()
{
    (new DigitalPanel(*this))->build();
}
