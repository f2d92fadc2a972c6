// Build steps 3 and 4: Lens Corrections (distortion, chromatic aberration,
// lens profile, vignetting, shared settings, Defringe and the status line)
// and Edge Cleanup (halos and rims, mask-scoped).
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The Lens Corrections section.
class LensPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildProfileChoice(QVBoxLayout *layout);
    void refreshProfileChoice();
    void buildDefringe(QVBoxLayout *layout);

    // Set in buildProfileChoice() before the refresher that uses it is registered.
    Choice *profile = nullptr;
    // The lens names the choice was last filled with.
    QStringList filled;
};

} // namespace

// Builds the section from top to bottom. The two toggles and the vignetting slider are bound
// through pointers to Recipe fields; the lens choice, the shared switch, Defringe and the status
// line are wired by hand, with a signal for the user's change where there is one and a refresher
// that reads the state back. Call it once per panel, since each call adds another section and
// another set of refreshers.
void LensPanel::build()
{
    Section *section =
        addSection(QStringLiteral("Lens Corrections"),
                   QStringLiteral("The lens's distortion and color fringes, taken out of the RAW."), true);
    QVBoxLayout *layout = section->contentLayout();
    layout->addWidget(toggle(
        QStringLiteral("Correct distortion"), &Recipe::lensCorrection,
        QStringLiteral(
            "Straightens the lens's barrel or pincushion distortion, from the correction data the camera "
            "wrote into the RAW (Nikon, Sony, Fujifilm, Panasonic, OM System and Olympus, DNG) or, where it "
            "wrote none, from the Lensfun database's measurement of the lens. On by default. Off keeps the "
            "frame as the lens drew it. Changing it reads the picture again.")));
    layout->addWidget(toggle(
        QStringLiteral("Remove chromatic aberration"), &Recipe::removeChromaticAberration,
        QStringLiteral(
            "Takes out the red and cyan, or blue and yellow, fringes a lens leaves along edges toward the "
            "corners (lateral chromatic aberration). Measured from the picture itself: red's and blue's "
            "edges are found against green's and moved back into register before the RAW is demosaiced, "
            "so it works for any lens, manual and adapted ones too. The purple or green fringes of "
            "out-of-focus and very bright edges (longitudinal aberration) no move can take out: Defringe, "
            "below, takes those. Bayer sensors only, not Fujifilm's X-Trans. Changing it reads the picture "
            "again.")));
    buildProfileChoice(layout);

    ParamSlider *vignetting = slider(
        QStringLiteral("Remove vignetting"), 0, 150, 50, 0, QStringLiteral(" %"), &Recipe::lensVignetting,
        QStringLiteral(
            "Takes out the lens's darkening toward the corners, from the Lensfun database's measurement of "
            "this lens at the focal length and aperture the picture was taken at. 100 takes out what was "
            "measured; go over for a lens darker than its measurement, or stop short to keep some. The line "
            "below says which profile was found, or that there is none for this lens. This is the lens's "
            "vignetting; the Vignette panel adds one of your own."));
    layout->addWidget(vignetting);

    // Not made with toggle(), because the state belongs to the document and not to a Recipe field.
    // It is therefore set through the document instead of edit().
    auto *shared = new ToggleRow(QStringLiteral("Same in RAW Edit and Film Edit"));
    shared->setToolTip(QStringLiteral("On, RAW Edit and Film Edit use the same lens corrections: distortion, "
                                      "chromatic aberration, the lens "
                                      "profile, vignetting and Defringe. Turning it on copies these to the "
                                      "other mode, and changing one changes "
                                      "both. Off, each mode keeps its own, as everything else in them is."));
    connect(shared, &ToggleRow::toggled, this, [this](bool on) { document.setLensSharedAcrossModes(on); });
    refreshers.push_back([this, shared] { shared->setChecked(document.lensSharedOn()); });
    layout->addWidget(shared);
    buildDefringe(layout);

    QLabel *status = noteLabel(QString());
    status->setObjectName(QStringLiteral("lensStatus"));
    // Hides the label while there is no text, so that an empty line takes no room in the layout.
    // It is added last because the lens choice's tooltip calls it the line at the bottom of the
    // panel.
    refreshers.push_back([this, status] {
        const QString text = document.lensStatus();
        status->setText(text);
        status->setVisible(!text.isEmpty());
    });
    layout->addWidget(status);
}

// Automatic, or a lens of Lensfun's list picked by hand.
void LensPanel::buildProfileChoice(QVBoxLayout *layout)
{
    profile = new Choice(QStringLiteral("Lens profile"));
    profile->setObjectName(QStringLiteral("lensProfile"));
    profile->setToolTip(QStringLiteral("Which lens the distortion and vignetting corrections use. Automatic "
                                       "takes the lens the file names: the "
                                       "camera's correction data first, else Lensfun's measurement of that "
                                       "lens. Pick a lens to use Lensfun's "
                                       "measurement of it instead, for an adapted or manual lens the file "
                                       "does not name, or one it names wrongly. "
                                       "The line at the bottom of this panel says which profile is in use. "
                                       "Changing it reads the picture again."));
    // The chosen item's data is the lens name, or an empty string for Automatic, and goes into the
    // recipe as it is.
    connect(profile, &Choice::chosen, this, [this](const QVariant &v) {
        edit([&](Recipe &r) { r.lensProfile = v.toString().toStdString(); });
    });
    layout->addWidget(profile);
    refreshers.push_back([this] { refreshProfileChoice(); });
}

// Fills the choice with the lens names of the shown picture and selects the recipe's lens. With
// names A and B and C stored in the recipe, the list becomes Automatic, A, B, C. Once the recipe
// holds A instead, the names no longer equal filled and the list is rebuilt without C. With no
// picture shown the choice is disabled, but still shows the stored lens.
void LensPanel::refreshProfileChoice()
{
    QStringList names = document.shown() ? document.shown()->loaded.lensNames : QStringList();
    const QString current = QString::fromStdString(document.currentLook().recipe.lensProfile);
    // A stored lens the list lacks stays listed (last) and selected.
    if (!current.isEmpty() && !names.contains(current))
        names.append(current);
    // Refreshers run often, so the items are rebuilt only when the names differ. The count test is
    // for the first run: with no names, the list equals the still empty filled, and without the
    // test Automatic would not be added.
    if (names != filled || profile->combo->count() == 0) {
        filled = names;
        profile->clear();
        // The empty data matches an empty lensProfile, which is how setValue() below finds this
        // item.
        profile->addItem(QStringLiteral("Automatic (the lens the file names)"), QString());
        for (const QString &n : names)
            profile->addItem(n, n);
    }
    // Set after the refill, because clear() drops the selection along with the items.
    profile->setValue(current);
    profile->setEnabled(document.shown().has_value());
}

// Defringe: the fringes along bright edges that no move can take out.
void LensPanel::buildDefringe(QVBoxLayout *layout)
{
    auto *defringe = new QLabel(QStringLiteral("Defringe"));
    defringe->setFont(theme::bodyFont());
    defringe->setToolTip(QStringLiteral("The purple or magenta fringes along bright, high-contrast edges and "
                                        "in front of the focus, and the green "
                                        "ones behind it, which the correction above cannot move. Near an "
                                        "edge, a pixel of the fringe's hue takes the "
                                        "color of what is round it, its brightness kept. Zoom in on a "
                                        "fringe, raise its Amount until it goes, then "
                                        "move its Hue until it fits the fringe's color and no more."));
    layout->addWidget(defringe);
    // One slider of the table below. left and right are the track's end colors; an amount row
    // leaves them as default QColors, which are invalid, and so gets no colored track.
    struct Row {
        const char *name;
        double min, max;
        // A pointer to a member lets one loop wire all four sliders to their own fields.
        double Defringe::*field;
        QColor left, right;
        const char *tip;
    };
    const Row rows[] = {
        {"Purple/magenta amount",
         0,
         100,
         &Defringe::purpleAmount,
         {},
         {},
         "How much of the purple and magenta fringing is taken out, along high-contrast edges only."},
        {"Purple/magenta hue", -50, 50, &Defringe::purpleHue, QColor(110, 70, 230), QColor(225, 60, 190),
         "Which purple is taken: left toward violet and blue-purple, right toward magenta."},
        {"Green/blue amount",
         0,
         100,
         &Defringe::greenAmount,
         {},
         {},
         "How much of the green fringing is taken out, along high-contrast edges only."},
        {"Green/blue hue", -50, 50, &Defringe::greenHue, QColor(150, 200, 50), QColor(50, 190, 160),
         "Which green is taken: left toward yellow-green, right toward cyan-green."},
    };
    for (const Row &row : rows) {
        auto *s = new ParamSlider(QString::fromUtf8(row.name), row.min, row.max, 0, 0, QString());
        s->setTip(QString::fromUtf8(row.tip));
        if (row.left.isValid())
            s->setTrack(row.left, row.right);
        // Copied out of the row, because the table is local to this function while the lambdas
        // below run long after it has returned. Capturing row by reference would leave them
        // reading a dead array.
        const auto field = row.field;
        // A move of the slider goes into the recipe through edit(). The inner lambda captures v
        // and field by reference, which holds only while edit() runs the change before it returns.
        connect(s, &ParamSlider::valueChanged, this,
                [this, field](double v) { edit([&](Recipe &r) { r.defringe.*field = v; }); });
        // The way back: after an undo or a change of picture, for example, the slider takes its
        // value from the recipe.
        refreshers.push_back(
            [this, s, field] { s->setValue(document.currentLook().recipe.defringe.*field); });
        layout->addWidget(s);
    }
    auto *reset = new LinkButton(QStringLiteral("Reset Defringe"));
    // Sets the four fields one by one, because the same Defringe struct holds the Edge Cleanup
    // values. Assigning a fresh Defringe would reset those as well.
    connect(reset, &QPushButton::clicked, this, [this] {
        edit([](Recipe &r) {
            r.defringe.purpleAmount = 0;
            r.defringe.purpleHue = 0;
            r.defringe.greenAmount = 0;
            r.defringe.greenHue = 0;
        });
    });
    // The link shows only when there is something to reset. The test is for unequal to 0, since a
    // hue may be negative: a purpleHue of -10 with both amounts at 0 still shows it.
    refreshers.push_back([this, reset] {
        const Defringe &d = document.currentLook().recipe.defringe;
        reset->setVisible(d.purpleAmount != 0 || d.purpleHue != 0 || d.greenAmount != 0 || d.greenHue != 0);
    });
    layout->addWidget(reset);
}

// The panel cannot be a local object: its connections and refreshers capture it, and it keeps the
// lens choice and the names last filled in between refreshes.
void Inspector::buildLens()
{
    (new LensPanel(*this))->build();
}

namespace {

// The Edge Cleanup section.
class EdgeCleanupPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

// The sliders go through boundSlider(), so only the Reset link needs wiring by hand here. Its
// refresher reads editedRecipe(), where the Defringe sliders read the document's current look.
void EdgeCleanupPanel::build()
{
    Section *section = addSection(
        QStringLiteral("Edge Cleanup"),
        QStringLiteral("Halos and colored rims along strong edges, as a merged HDR can have."), true);
    QVBoxLayout *layout = section->contentLayout();
    // The range is missing from the row because all three sliders run from 0 to 100; only the
    // default differs.
    struct Row {
        const char *name;
        double defaultValue;
        double Defringe::*field;
        const char *tip;
    };
    // The default width of 50 stands here, in the reset and in the link's visibility test. The
    // three must change together, or the link would stay visible after a reset or hide a changed
    // width.
    const Row rows[] = {
        {"Halos", 0, &Defringe::edgeHalo,
         "Takes out the light rim along the dark side of a strong edge: branches, wires, a roof line or a "
         "building "
         "against a bright sky. The rim comes down to the tone of the dark side it belongs to, so the edge "
         "looks clean "
         "and natural; the bright side is left as it is. To clean only some edges, paint a brush mask, open "
         "its Color "
         "tools and set Halos there."},
        {"Rim color", 0, &Defringe::edgeColor,
         "Takes the color out of the rims along strong edges, of any hue: the cyan, blue, purple or green "
         "fringing a "
         "merge or a lens leaves round dark things against a bright sky. Defringe, in Lens Corrections, "
         "takes one hue "
         "at a time; this takes whatever the rim is."},
        {"Width", 50, &Defringe::edgeWidth,
         "How wide a rim Halos and Rim color reach, the feather of the cleanup. Left, only the pixel or two "
         "at the "
         "edge; right, a wider, softer band for a lens's bloom. 50 is the usual."},
    };
    for (const Row &row : rows) {
        const auto field = row.field;
        // The accessor returns a reference, so one function serves for both reading and writing
        // the field. The written return type is needed: without it the lambda would return a copy,
        // which does not fit a function type that returns double &.
        layout->addWidget(boundSlider(
            QString::fromUtf8(row.name), 0, 100, row.defaultValue, 0, QString(),
            [field](Recipe &r) -> double & { return r.defringe.*field; }, QString::fromUtf8(row.tip)));
    }
    auto *reset = new LinkButton(QStringLiteral("Reset Edge Cleanup"));
    // Touches only the edge fields and leaves the purple and green values of the same struct to
    // Reset Defringe. Width goes back to 50, not 0.
    connect(reset, &QPushButton::clicked, this, [this] {
        edit([](Recipe &r) {
            r.defringe.edgeHalo = 0;
            r.defringe.edgeColor = 0;
            r.defringe.edgeWidth = 50;
        });
    });
    refreshers.push_back([this, reset] {
        const Defringe &d = editedRecipe().defringe;
        // Halos and Rim color start at 0 and only go up, so more than 0 means changed. Width can
        // move either way from 50: at 30, with the other two at 0, the link is shown.
        reset->setVisible(d.edgeWidth != 50 || d.edgeHalo > 0 || d.edgeColor > 0);
    });
    layout->addWidget(reset);
}

// As with the lens panel, the object must outlive this call, because the Reset link's handler and
// refresher capture it.
void Inspector::buildEdgeCleanup()
{
    (new EdgeCleanupPanel(*this))->build();
}
