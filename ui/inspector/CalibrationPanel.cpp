// "Calibration": the picture's primaries moved before the film sees them,
// and the camera makers' looks that set all seven values at once.
#include "ui/inspector/InspectorPanel.h"

#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QVBoxLayout>

#include <array>

namespace {

// One row of the camera look list. The id only links a list entry to its row; the recipe keeps the
// seven values and not the name of the look.
struct CameraLook {
    const char *id;
    const char *title;
    std::array<double, 7> values; // red hue, sat, green hue, sat, blue hue, sat, shadows tint
};

const CameraLook cameraLooks[] = {
    {"none", "None (as it is)", {0, 0, 0, 0, 0, 0, 0}},
    {"canon", "Canon", {6, 12, -6, 6, -4, 6, 2}},
    {"fujifilm", "Fujifilm", {-6, 6, 14, -4, -10, 12, 1}},
    {"sony", "Sony", {4, 4, -10, 2, 6, 4, -3}},
    {"nikon", "Nikon", {3, 8, -8, 8, 2, 6, 0}},
};

// What the loop in build() needs for one primary. The pointers to members say which two fields of
// Calibration its sliders edit, so one piece of code serves all three primaries; the last two
// colours paint the ends of the hue track.
struct Primary {
    const char *name;
    QColor colour;
    double Calibration::*hue;
    double Calibration::*saturation;
    QColor hueLeft;
    QColor hueRight;
};

const Primary calibrationPrimaries[] = {
    {"Red primary", QColor(230, 90, 90), &Calibration::redHue, &Calibration::redSaturation,
     QColor(225, 60, 150), QColor(240, 140, 40)},
    {"Green primary", QColor(100, 200, 110), &Calibration::greenHue, &Calibration::greenSaturation,
     QColor(200, 210, 50), QColor(40, 190, 170)},
    {"Blue primary", QColor(100, 150, 240), &Calibration::blueHue, &Calibration::blueSaturation,
     QColor(40, 180, 210), QColor(150, 90, 230)},
};

// Gives the fields in the same order as CameraLook::values, and both applying and recognising a
// look rely on that match. Index 2 is the green hue, for example, so Fujifilm's third number, 14,
// goes there. A change of order here needs the same change in every row of the table.
std::array<double Calibration::*, 7> calibrationFields()
{
    return {&Calibration::redHue,          &Calibration::redSaturation, &Calibration::greenHue,
            &Calibration::greenSaturation, &Calibration::blueHue,       &Calibration::blueSaturation,
            &Calibration::shadowsTint};
}

} // namespace

namespace {

// The Calibration section.
class CalibrationPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;
};

} // namespace

void CalibrationPanel::build()
{
    Section *s =
        addSection(QStringLiteral("Calibration"),
                   QStringLiteral("The picture's primaries moved before the film sees them."), false);
    QVBoxLayout *body = s->contentLayout();

    auto *look = new Choice(QStringLiteral("Camera look"));
    for (const CameraLook &row : cameraLooks)
        look->addItem(QString::fromLatin1(row.title), QString::fromLatin1(row.id));
    // This entry has no row in cameraLooks. Choosing it runs through the handler's loop without a
    // match, so no edit is made and the sliders keep their values.
    look->addItem(QStringLiteral("Custom (the sliders below)"), QStringLiteral("custom"));
    look->setToolTip(QStringLiteral(
        "Sets the sliders below to lean the picture's colors the way a camera maker's standard picture style "
        "does: Canon's warm reds and skin, Fujifilm's teal greens and cyan skies, Sony's yellower greens, "
        "Nikon's saturated, neutral color. Approximations, not measurements. None leaves the picture as it "
        "is; move a slider and it shows Custom."));
    connect(look, &Choice::chosen, this, [this](const QVariant &value) {
        const QString id = value.toString();
        for (const CameraLook &row : cameraLooks)
            if (id == QLatin1String(row.id)) {
                // All seven values go in with a single edit, so the recipe never holds half a
                // look. The row can be used by reference because the table lives as long as the
                // program.
                edit([&](Recipe &r) {
                    const auto fields = calibrationFields();
                    for (std::size_t k = 0; k < fields.size(); ++k)
                        r.calibration.*fields[k] = row.values[k];
                });
                return;
            }
    });
    body->addWidget(look);
    // Works out the look from the values each time, starting from Custom and replacing it only if
    // a row matches in all seven fields. With Canon chosen the red hue is 6; move it to 7 and no
    // row fits, so the list shows Custom. Setting the sliders to Canon's numbers by hand shows
    // Canon again.
    refreshers.push_back([this, look] {
        QString id = QStringLiteral("custom");
        const Calibration &c = editedRecipe().calibration;
        const auto fields = calibrationFields();
        for (const CameraLook &row : cameraLooks) {
            bool same = true;
            // Exact comparison works here because a chosen look copies these same numbers into the
            // recipe without any arithmetic. The outer loop doesn't stop at a match, so if two
            // rows had equal values the later one would be shown.
            for (std::size_t k = 0; k < fields.size(); ++k)
                same = same && c.*fields[k] == row.values[k];
            if (same)
                id = QString::fromLatin1(row.id);
        }
        // Without this, showing the look found could reach the chosen handler and write the recipe
        // during a refresh.
        const QSignalBlocker block(look);
        look->setValue(id);
    });

    ParamSlider *tint =
        calibrationSlider(body, QStringLiteral("Shadows tint"), &Calibration::shadowsTint,
                          QStringLiteral("A green (left) or magenta (right) cast in the print's "
                                         "shadows alone."));
    tint->setTrack(QColor(70, 190, 90), QColor(215, 70, 190));

    // Each primary gets a heading in its own colour, then a hue and a saturation slider bound to
    // its two fields.
    for (const Primary &p : calibrationPrimaries) {
        body->addSpacing(4);
        auto *name = new QLabel(QString::fromLatin1(p.name));
        QFont f = theme::bodyFont();
        f.setWeight(QFont::DemiBold);
        name->setFont(f);
        // Changes a copy of the label's palette and sets it back, so only the text colour of this
        // one label differs and the other colour roles stay as they were.
        QPalette pal = name->palette();
        pal.setColor(QPalette::WindowText, p.colour);
        name->setPalette(pal);
        body->addWidget(name);
        ParamSlider *hue =
            calibrationSlider(body, QStringLiteral("Hue"), p.hue,
                              QStringLiteral("Turns this primary's hue toward its neighbors, up to 30 "
                                             "degrees: every color made mostly of it follows, "
                                             "neutrals stay."));
        hue->setTrack(p.hueLeft, p.hueRight);
        ParamSlider *saturation = calibrationSlider(
            body, QStringLiteral("Saturation"), p.saturation,
            QStringLiteral("How strongly this primary shows in the colors made of it: left mutes them, right "
                           "strengthens them."));
        // Runs from neutral grey to the primary's own colour, so the track shows the muted end on
        // the left and the strong end on the right.
        saturation->setTrack(QColor(128, 128, 128), p.colour);
    }

    auto *reset = new LinkButton(QStringLiteral("Reset calibration"));
    // Replaces the whole struct instead of clearing field by field, so the shadows tint is reset
    // with the primaries, and so is any field added later.
    connect(reset, &QPushButton::clicked, this,
            [this] { edit([](Recipe &r) { r.calibration = Calibration{}; }); });
    body->addWidget(reset);
}

void Inspector::buildCalibration()
{
    (new CalibrationPanel(*this))->build();
}
