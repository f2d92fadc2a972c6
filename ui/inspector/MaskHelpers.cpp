// Pieces several panels share: the mask view row, the brightness mask
// editor, the glow look of the edited recipe, the presence sliders, the
// camera profile choice and the white balance block.
#include "ui/inspector/Inspector.h"
#include "ui/inspector/RowPieces.h"

#include "document/Document.h"
#include "recipe/WhiteBalanceNames.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// Builds controls that write the user's changes to the document and registers refreshers that
// bring them back in line with it. A signal leads either to a document setter, for view state and
// white balance, or through edit or commit to a changed recipe. Where a refresher sets a plain Qt
// button or checkbox, it blocks that widget's signals, so a refresh is not taken for a user's
// action. Refreshers are stored by position: the white balance block records the index of the one
// it has just added in a second list for renders, so nothing may be pushed between those two
// steps.
QWidget *Inspector::maskViewRow(bool withOverlay)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    auto *show = new QLabel(QStringLiteral("Show"));
    show->setFont(theme::smallFont());
    layout->addWidget(show);
    auto *lines = new QCheckBox(QStringLiteral("Lines"));
    lines->setFont(theme::smallFont());
    lines->setToolTip(
        QStringLiteral("The masks' and gradients' outlines and handles on the picture (Ctrl+Shift+H "
                       "hides and shows them). They go on acting either way."));
    // The box says show while the document stores hide, so the value is negated here and again in
    // the refresher.
    connect(lines, &QCheckBox::toggled, this, [this](bool on) { document.setHideMaskLines(!on); });
    layout->addWidget(lines);
    // Both stay null in a row without the overlay controls, and the refresher tests them before
    // use.
    QToolButton *eye = nullptr;
    QToolButton *colour = nullptr;
    if (withOverlay) {
        auto *inner = new QHBoxLayout;
        inner->setSpacing(4);
        eye = eyeToggle(
            QStringLiteral("The selected mask shown tinted where it acts, to judge its edges and range "
                           "by (O). On screen only."));
        connect(eye, &QToolButton::toggled, this, [this](bool on) { document.setMaskOverlay(on); });
        inner->addWidget(eye);
        auto *overlay = new QLabel(QStringLiteral("Overlay"));
        overlay->setFont(theme::smallFont());
        inner->addWidget(overlay);
        colour = new QToolButton;
        colour->setFixedSize(20, 20);
        colour->setCursor(Qt::PointingHandCursor);
        colour->setToolTip(QStringLiteral("The overlay's color: click to choose it."));
        connect(colour, &QToolButton::clicked, this, [this] {
            const QColor c =
                QColorDialog::getColor(document.overlayColorNow(), this, QStringLiteral("Overlay color"));
            // Cancelling the dialog gives an invalid colour; the overlay then keeps its colour and
            // its on or off state.
            if (!c.isValid())
                return;
            document.setMaskOverlayColor(c);
            // A colour chosen with the overlay off would change nothing on the picture, so the
            // overlay is switched on, after the colour is set.
            if (!document.maskOverlayOn())
                document.setMaskOverlay(true);
        });
        inner->addWidget(colour);
        layout->addLayout(inner);
    }
    layout->addStretch(1);
    // Keeps raw pointers to the widgets, so it must not run once the row has been destroyed.
    refreshers.push_back([this, lines, eye, colour] {
        // setChecked emits toggled whenever the state changes; without the blocker a refresh would
        // write back into the document. The blocker ends with its scope.
        const QSignalBlocker blockLines(lines);
        lines->setChecked(!document.maskLinesHidden());
        if (eye) {
            const QSignalBlocker blockEye(eye);
            eye->setChecked(document.maskOverlayOn());
        }
        if (colour)
            colour->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid #777; "
                                                 "border-radius: 4px; }")
                                      .arg(document.overlayColorNow().name()));
    });
    return row;
}

// Returns a copy, so changing the result does not touch the recipe; editGlowLook is the way to
// store a change.
GlowLook Inspector::glowLook()
{
    const Recipe &r = editedRecipe();
    if (r.effects)
        return *r.effects;
    // A recipe without effects has bloom off as well as glow.
    GlowLook absent;
    absent.bloom.enabled = false;
    return absent;
}

// Reads the look, lets the caller change it and commits the whole recipe once. On a recipe without
// effects the change starts from the absent look, so switching on glow alone stores effects with
// bloom still off.
void Inspector::editGlowLook(const std::function<void(GlowLook &)> &change)
{
    Recipe copy = editedRecipe();
    GlowLook g = glowLook();
    change(g);
    // Assigned whatever the change did, so a recipe has effects from here on even if the look came
    // out the same.
    copy.effects = g;
    commit(copy);
}

void Inspector::addPresenceSliders(QVBoxLayout *layout)
{
    struct Row {
        const char *name;
        double Recipe::*field;
        // Colour at the right end of the slider's track; the left end is the same mid grey for
        // each row.
        QColor right;
        const char *tip;
    };
    const Row rows[] = {
        {"Vibrance", &Recipe::vibrance, QColor(80, 170, 235),
         "Brings up the muted colors most and the vivid ones least, and holds back on skin, so it never "
         "looks "
         "overdone. Below zero it quiets the strongest colors first. Each color is eased toward the most the "
         "output "
         "can show rather than clipped, its brightness and hue kept."},
        {"Saturation", &Recipe::saturation, QColor(235, 80, 110),
         "Raises or lowers every color's intensity alike, its brightness and hue kept, and eases colors "
         "toward the "
         "most the output can show rather than clipping them into flat patches. All the way down is black "
         "and "
         "white."},
        {"Color Contrast", &Recipe::colorContrast, QColor(80, 200, 220),
         "How strongly colors stand apart, brightness untouched: opposite colors pushed further apart (pink "
         "from "
         "aqua, yellow from blue), most in the soft middle colors, and each place's color set off against "
         "the "
         "colors round it, so a sign parts from the sky behind it while a flat wall stays calm. Greys stay "
         "grey and "
         "strong colors are eased so they do not clip. Below zero, colors draw together. It works before the "
         "film "
         "or the RAW's develop, as Clarity does; a little goes a long way."},
    };
    // Holds the last slider built once the loop ends, which is Color Contrast. That row must stay
    // last, or the refresher below will hide a different slider.
    ParamSlider *contrast = nullptr;
    for (const Row &row : rows) {
        ParamSlider *s = slider(QString::fromUtf8(row.name), -100, 100, 0, 0, QString(), row.field,
                                QString::fromUtf8(row.tip));
        s->setTrack(QColor(128, 128, 128), row.right);
        layout->addWidget(s);
        contrast = s;
    }
    // Color Contrast shows only while no mask is being edited; Vibrance and Saturation are left
    // visible either way.
    refreshers.push_back([this, contrast] { contrast->setVisible(editedMaskId.empty()); });
}

// Serves two masks of the same type: flash chooses between the recipe's flashMask and
// recoveryMask, and between the document's two switches for showing them.
QWidget *Inspector::brightnessMask(bool flash, const QString &toggleLabel, const QString &toggleTooltip)
{
    // Returns a reference into the recipe it is given, valid only as long as that recipe. It holds
    // flash by value because the signal handlers and refreshers keep copies of it after this
    // function returns.
    const auto maskOf = [flash](Recipe &r) -> Recipe::FlashMask & {
        return flash ? r.flashMask : r.recoveryMask;
    };
    auto *box = new Disclosure(QStringLiteral("Mask by brightness"));
    auto *on = new ToggleRow(toggleLabel);
    on->setToolTip(toggleTooltip);
    // Writes only the enabled flag, so Range, Feather and Smoothness keep their values while the
    // mask is off.
    connect(on, &ToggleRow::toggled, this,
            [this, maskOf](bool v) { edit([&](Recipe &r) { maskOf(r).enabled = v; }); });
    box->contentLayout->addWidget(on);
    struct Row {
        const char *name;
        double Recipe::FlashMask::*field;
        const char *tip;
    };
    const Row rows[] = {
        {"Range", &Recipe::FlashMask::range,
         "How bright a place must be: low reaches down toward the midtones, high keeps it to the brightest "
         "highlights."},
        {"Feather", &Recipe::FlashMask::feather,
         "How softly the mask comes in: low a firm edge, high a gradual one over three stops."},
        {"Smoothness", &Recipe::FlashMask::smoothness,
         "Whether the mask follows broad areas, as a sky (high), or finer detail (low). It keeps to edges "
         "either "
         "way, with no halo."},
    };
    for (const Row &row : rows) {
        auto *s = new ParamSlider(QString::fromUtf8(row.name), 0, 100, 50, 0, QString());
        s->setTip(QString::fromUtf8(row.tip));
        const auto field = row.field;
        // Moving a slider also turns the mask on, within the same edit. With the mask off,
        // dragging Feather to 70 stores 70 and enabled together, so the change takes effect
        // without a separate click on the toggle.
        connect(s, &ParamSlider::valueChanged, this, [this, maskOf, field](double v) {
            edit([&](Recipe &r) {
                maskOf(r).*field = v;
                maskOf(r).enabled = true;
            });
        });
        // The cast is there because maskOf takes a non-const recipe, while currentLook gives a
        // const one here. The value is only read; writing through it would change the recipe
        // without going through edit.
        refreshers.push_back([this, s, maskOf, field] {
            s->setValue(maskOf(const_cast<Recipe &>(document.currentLook().recipe)).*field);
        });
        box->contentLayout->addWidget(s);
    }
    auto *show = new ToggleRow(QStringLiteral("Show mask"));
    show->setToolTip(
        QStringLiteral("Tints the picture red where it acts, to dial the mask in by. Only on screen: "
                       "the export never shows it."));
    // Goes to the document rather than through edit, so showing the mask does not become part of
    // the recipe.
    connect(show, &ToggleRow::toggled, this, [this, flash](bool v) {
        if (flash)
            document.setShowFlashMask(v);
        else
            document.setShowRecoveryMask(v);
    });
    box->contentLayout->addWidget(show);
    // The two toggles have different sources: on follows the recipe, show follows the document's
    // view state.
    refreshers.push_back([this, on, show, maskOf, flash] {
        on->setChecked(maskOf(const_cast<Recipe &>(document.currentLook().recipe)).enabled);
        show->setChecked(flash ? document.showFlashMaskOn() : document.showRecoveryMaskOn());
    });
    return box;
}

Choice *Inspector::cameraProfileChoice()
{
    auto *choice = new Choice(QStringLiteral("Profile"));
    choice->setToolTip(QStringLiteral("How the camera's colors are read. Halvex (camera matrix) is Halvex's "
                                      "profile, made from the camera's own color matrix. The others "
                                      "are the camera profiles other photo software installed on this "
                                      "computer for this camera: a standard one "
                                      "and the camera-matching ones, as Camera Standard or Neutral, matched "
                                      "to the camera's looks. They give their "
                                      "color; the tone stays Halvex's, the film's or the Basic panel's. With "
                                      "film, the film's color goes on top of "
                                      "the profile's. Choosing one reads the picture again."));
    // Stores the value given with each item, not its label, so the indent and the "(not found)"
    // suffix never reach the recipe.
    connect(choice, &Choice::chosen, this, [this](const QVariant &v) {
        edit([&](Recipe &r) { r.cameraProfile = v.toString().toStdString(); });
    });
    // Shared, so that copies of the refresher agree on which list was filled last. A real key
    // contains a bar and this starting text has none, so the first run always fills the list.
    auto lastKey = std::make_shared<QString>(QStringLiteral("\x01"));
    refreshers.push_back([this, choice, lastKey] {
        const QStringList profiles = document.cameraProfileList();
        const QString current = QString::fromStdString(document.currentLook().recipe.cameraProfile);
        const QString camera = document.shown() ? document.camera() : QString();
        // True when the recipe names a profile that is not in the document's list. The standard
        // matrix is excluded because it is offered as a fixed entry.
        const bool missing =
            !current.isEmpty() && !profiles.contains(current) && current != QLatin1String("Standard matrix");
        // The key gathers what the entries depend on, so the list is rebuilt only when one of
        // those changes. Camera X with profiles A and B gives "X|A|B". Anything new that affects
        // the entries has to go into the key as well.
        QString key = camera + QLatin1Char('|') + profiles.join(QLatin1Char('|'));
        // Without the name in the key, going from one missing profile to another would leave the
        // old "(not found)" entry in the list.
        if (missing)
            key += QStringLiteral("|missing:") + current;
        if (key != *lastKey) {
            *lastKey = key;
            choice->clear();
            choice->addItem(QStringLiteral("Halvex (camera matrix)"), QString());
            choice->addItem(QStringLiteral("Standard matrix (Tessin)"), QStringLiteral("Standard matrix"));
            if (!profiles.isEmpty())
                choice->addHeading(QStringLiteral("Installed camera profiles"));
            for (const QString &p : profiles)
                choice->addItem(QStringLiteral("   ") + p, p);
            // Gives the recipe's own value an entry, so the choice can show it and the user sees
            // which profile was asked for.
            if (missing)
                choice->addItem(current + QStringLiteral(" (not found)"), current);
        }
        // Comes after the refill, because the entry has to exist first, and runs even when the
        // list is unchanged, since the recipe's profile can change on its own.
        choice->setValue(current);
    });
    return choice;
}

// The mode list, the picker, the Auto button and the two sliders all act on the document's white
// balance. The refresher then shows the result in each of them except Auto, so a change made
// through one appears in the others.
QWidget *Inspector::whiteBalanceControls()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *mode = new Choice(QStringLiteral("White balance"));
    // The mode number is stored as the item's value and goes to the document as it is. Number 6 is
    // the custom balance that the slider handlers test for.
    for (int m = 0; m <= 7; ++m)
        mode->addItem(whiteBalanceLabel(m), m);
    mode->setToolTip(
        QStringLiteral("The RAW is decoded for this illuminant, so the film sees the light the way it "
                       "would have on set. Film reference uses whatever the loaded stock is balanced "
                       "for."));
    connect(mode, &Choice::chosen, this,
            [this](const QVariant &v) { document.setWhiteBalanceMode(v.toInt()); });
    row->addWidget(mode, 1);
    QToolButton *picker =
        pickerButton(QStringLiteral("White balance picker (W): click it, then click something in the picture "
                                    "that should be neutral grey or "
                                    "white, such as a grey card, a white wall or paper, or a cloud. Avoid "
                                    "anything blown out. Escape cancels."));
    picker->setProperty("picker", QStringLiteral("wb"));
    connect(picker, &QToolButton::clicked, this, [this](bool on) { document.setPickingWhiteBalance(on); });
    row->addWidget(picker, 0, Qt::AlignBottom);
    auto *autoButton = new QPushButton(QStringLiteral("Auto"));
    autoButton->setCursor(Qt::PointingHandCursor);
    autoButton->setToolTip(
        QStringLiteral("Sets the white balance so the picture's greys and whites come out neutral, "
                       "as a camera's auto white balance does. Then fine-tune with Temperature "
                       "and Tint."));
    connect(autoButton, &QPushButton::clicked, this, [this] { document.autoWhiteBalance(); });
    row->addWidget(autoButton, 0, Qt::AlignBottom);
    column->addLayout(row);

    auto *summary = new QLabel;
    summary->setObjectName(QStringLiteral("whiteBalanceSummary"));
    summary->setFont(theme::monoFont(10));
    column->addWidget(summary);

    auto *temperature =
        new ParamSlider(QStringLiteral("Temperature"), 2000, 12000, 5500, 0, QStringLiteral(" K"));
    temperature->setTrack(QColor(66, 128, 232), QColor(240, 200, 52));
    temperature->setTip(QStringLiteral("The light the picture is balanced for, in kelvin: lower makes it "
                                       "cooler and bluer, higher warmer and more "
                                       "yellow. It shows the white balance chosen above (as shot, the "
                                       "camera's setting); moving it makes a custom "
                                       "one from there."));
    connect(temperature, &ParamSlider::valueChanged, this, [this](double v) {
        // In custom mode only the temperature is replaced. From any other mode this starts a
        // custom balance and takes over the tint in effect, so the tint does not jump: at 5200 K
        // and tint 8, dragging to 6000 gives 6000 K with tint 8.
        if (document.currentLook().whiteBalance == 6)
            document.setCustomTemperature(v);
        else
            document.setCustomWhiteBalance(v, document.effectiveWhiteBalance().second);
    });
    column->addWidget(temperature);
    auto *tint = new ParamSlider(QStringLiteral("Tint"), -150, 150, 0, 0, QString());
    tint->setTrack(QColor(72, 186, 92), QColor(222, 78, 200));
    tint->setTip(
        QStringLiteral("Balances green against magenta: lower for more green, higher for more magenta, as "
                       "against fluorescent or LED light."));
    connect(tint, &ParamSlider::valueChanged, this, [this](double v) {
        // Mirrors the temperature handler. The temperature comes from the document, not from the
        // other slider, so a balance of 14000 K is kept even though that slider stops at 12000.
        if (document.currentLook().whiteBalance == 6)
            document.setCustomTint(v);
        else
            document.setCustomWhiteBalance(document.effectiveWhiteBalance().first, v);
    });
    column->addWidget(tint);

    refreshers.push_back([this, mode, picker, summary, temperature, tint] {
        mode->setValue(document.currentLook().whiteBalance);
        {
            // Keeps the picker's signals quiet while its state is copied from the document; the
            // inner braces end the block before the other controls are set.
            const QSignalBlocker block(picker);
            picker->setChecked(document.pickers().whiteBalance);
        }
        // The decoding state is recognised by this exact text, so its wording is tied to what the
        // document returns, including the single ellipsis character.
        const QString text = document.whiteBalanceSummary();
        summary->setText(text);
        // Orange while the picture is decoded, faint once its balance is known.
        QPalette pal = summary->palette();
        pal.setColor(QPalette::WindowText,
                     text == QStringLiteral("decoding…") ? QColor(255, 159, 10) : theme::faintTextColor());
        summary->setPalette(pal);
        const auto [kelvin, t] = document.effectiveWhiteBalance();
        // The balance in effect can lie outside the slider's range. Only the slider's position is
        // limited, so 14000 K shows as 12000; these bounds must match those the slider was built
        // with, and the same goes for tint.
        temperature->setValue(std::clamp(kelvin, 2000.0, 12000.0));
        tint->setValue(std::clamp(t, -150.0, 150.0));
    });
    // The as-shot balance comes with the render.
    renderRefreshers.push_back(refreshers.size() - 1);
    return box;
}
