/*
 * Shows a floating panel over the canvas that sets how a merged HDR picture starts, and writes its
 * changes into the document's current recipe. Tone sliders go through apply(), which rebuilds all
 * nine values and sets the whole HDR tone; fringe sliders write one recipe field each; the two
 * blend sliders and the bake box change nothing until mergeAgain() merges the bracket anew. guard_
 * marks changes the panel makes to its own controls, so that their signals are not taken for the
 * user's. The panel holds the document by reference, so the document must outlive it, and it
 * deletes itself when finished, merged again or left for another picture.
 */
#include "ui/dialogs/HdrPanel.h"

#include "document/Document.h"
#include "document/DocumentChanges.h"
#include "platform/AppSettings.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace hdrpanel {

// Gives the settings a numbered order so that the slider table can address them. at() throws for a
// position outside 0 to 8.
double valueAt(const hdr::HdrAutoSettings &s, int position)
{
    // The order here must match the pointer list in setValueAt(). If they differed, a slider would
    // show one value and write another.
    const std::array values{s.exposure, s.highlights,    s.shadows,         s.whites,     s.blacks,
                            s.contrast, s.midHighlights, s.highlightsRange, s.edgeCleanup};
    return values.at(std::size_t(position));
}

// The writing side of valueAt(), with the same nine positions.
void setValueAt(hdr::HdrAutoSettings &s, int position, double value)
{
    const std::array<double *, 9> fields{&s.exposure,      &s.highlights,      &s.shadows,
                                         &s.whites,        &s.blacks,          &s.contrast,
                                         &s.midHighlights, &s.highlightsRange, &s.edgeCleanup};
    *fields.at(std::size_t(position)) = value;
}

// Changes only the HDR tone's active flag and values and two defringe fields; the automatic flag,
// the blend values and the user's other edits in the recipe stay as they are.
void setHdrTone(Recipe &r, const hdr::HdrAutoSettings &s)
{
    r.hdrTone.active = true;
    r.hdrTone.values = hdr::hdrToneFromAuto(s);
    // Edge cleanup is a single slider but drives both the halo and the rim colour amount, so
    // moving it replaces separate values set for the two.
    r.defringe.edgeHalo = s.edgeCleanup;
    r.defringe.edgeColor = s.edgeCleanup;
}

// Fits the panel into its parent with 18 pixels free above and below, at the bottom when there is
// room to choose. Parent 800 and content 600 give height 602 and y 180; parent 500 and content 900
// give height 464 and y 18, and the content scrolls.
Placement place(int parentHeight, int contentHeight)
{
    Placement p;
    // The 2 makes room for the one-pixel border at top and bottom. The minimum of 160 is applied
    // last, so in a very low parent it wins over the margins.
    p.height = std::max(160, std::min(contentHeight + 2, parentHeight - 36));
    const int room = parentHeight - p.height;
    // At a room of 36 the panel fills the height between the margins and both branches would give
    // 18; a smaller room must not push it above the top margin.
    p.y = room >= 37 ? room - 18 : 18;
    return p;
}

} // namespace hdrpanel

namespace {

// One tone slider. The slider works in whole steps, and scale turns a step into the setting's
// value.
struct ToneRowSpec {
    const char *label;
    int minimum;
    int maximum;
    // Value per slider step: with 0.01, position 123 stands for an exposure of 1.23.
    double scale;
    // The setting's number in valueAt() and setValueAt(), which is independent of the row's place
    // on screen.
    int position;
    const char *tooltip;
};

// Listed in display order, which is why the positions jump: Contrast is the second row but
// position 5. Rows can be moved freely as long as each keeps its position, except Exposure, since
// row 0 gets the two decimals.
const std::array<ToneRowSpec, 9> &toneRowSpecs()
{
    static const std::array<ToneRowSpec, 9> rows{{
        {"Exposure", -300, 300, 0.01, 0, nullptr},
        {"Contrast", -100, 100, 1, 5, nullptr},
        {"Highlights", -100, 100, 1, 1, nullptr},
        {"Highlights range", 0, 100, 1, 7,
         "How far down Highlights reaches: left, only the brightest, so the sky comes in and the rest keeps "
         "its punch; right, on into the middle tones."},
        {"Shadows", -100, 100, 1, 2, nullptr},
        {"Whites", -100, 100, 1, 3, nullptr},
        {"Mid highlights", -100, 100, 1, 6,
         "Brightens the upper middle tones and leaves the brightest highlights where they are: depth back in "
         "a "
         "merge without clipping it."},
        {"Blacks", -100, 100, 1, 4, nullptr},
        {"Edge cleanup", 0, 100, 1, 8,
         "Takes out the halos and colored rims along strong edges (Edge Cleanup's Halos and Rim color). For "
         "only some edges, set it to 0 here and paint a brush mask with Edge Cleanup."},
    }};
    return rows;
}

// The merged light as it is: every value 0, the highlights range 50.
const hdr::HdrAutoSettings kAsMerged{};

// Takes the row on screen, not the setting's position. Rounding to an integer first also keeps a
// small negative value from reading as "-0": -0.4 shows as "0".
QString toneText(int row, double value)
{
    return row == 0 ? QString::number(value, 'f', 2) : QString::number(std::lround(value));
}

// Right-aligned with a fixed least width, so that the sliders beside the numbers keep their length
// while the digits change.
QLabel *valueLabel(int minimumWidth, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setMinimumWidth(minimumWidth);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFont(theme::monoFont(11));
    return label;
}

// extraStyle is appended to the same list of declarations, so it must be plain declarations as
// well, such as a margin, and not a rule with a selector.
QLabel *note(const QString &text, const QString &extraStyle, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #a8a8a8; font-size: 11px;") + extraStyle);
    return label;
}

// One row of the merge grid: label, slider and the slider's value.
QSlider *addSliderRow(QGridLayout *grid, const QString &text, int minimum, int maximum, int start,
                      const QString &tooltip, QWidget *parent)
{
    // An empty QGridLayout already counts one row, so the first slider lands in row 1 and each
    // call goes below the one before.
    const int row = grid->rowCount();
    auto *label = new QLabel(text, parent);
    label->setToolTip(tooltip);
    auto *slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(minimum, maximum);
    slider->setValue(start);
    slider->setToolTip(tooltip);
    QLabel *value = valueLabel(30, parent);
    // Filled by hand because the start value was set before the connection below existed.
    value->setText(QString::number(slider->value()));
    QObject::connect(slider, &QSlider::valueChanged, value,
                     [value](int position) { value->setText(QString::number(position)); });
    grid->addWidget(label, row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(value, row, 2);
    return slider;
}

QGridLayout *sliderGrid()
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(6);
    return grid;
}

} // namespace

// Fills the controls before connecting them where it can, so that opening the panel writes nothing
// into the recipe. start is copied, as Auto Settings returns to it whenever it is switched on
// again.
HdrPanel::HdrPanel(Document &document, const hdr::HdrAutoSettings &start, QWidget *parent)
    : QFrame(parent), document_(document), start_(start)
{
    setObjectName(QStringLiteral("hdrPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedWidth(350);
    setStyleSheet(
        QStringLiteral(
            "#hdrPanel { background: rgba(27,27,27,240); border: 1px solid #444; border-radius: 12px; }"
            "QLabel { background: transparent; color: #d8d8d8; }QCheckBox { color: #e6e6e6; }"
            "QPushButton { color: #e6e6e6; background: #2e2e2e; border: 1px solid #454545; border-radius: "
            "6px; "
            "padding: 6px 14px; }QPushButton:hover { background: #383838; }"
            "QPushButton#done { color: %2; background: %1; border: 1px solid %1; font-weight: 600; }")
            .arg(theme::accentColor().name(), theme::darkColor().name()));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Lets the content take the width of the viewport, which the notes need to wrap, since the
    // horizontal scroll bar is switched off.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content = new QWidget(scroll);
    // Only the content widget itself is see-through: a bare rule would reach
    // every control inside and take the Done button's colour from it.
    content->setObjectName(QStringLiteral("hdrPanelContent"));
    content->setStyleSheet(QStringLiteral("#hdrPanelContent { background: transparent; }"));
    scroll->setWidget(content);
    outer->addWidget(scroll);

    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(18, 16, 18, 4);
    layout->setSpacing(8);
    auto *title = new QLabel(QStringLiteral("Merged HDR"), content);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; font-weight: 600;"));
    layout->addWidget(title);
    layout->addWidget(
        note(QStringLiteral("Set how the merged picture starts. Auto Settings reads its light and "
                            "brings the bright sky under white and the shadows up. These come "
                            "from the merge (HDR Tone, at the top of the panels): Basic stays at "
                            "zero for you to edit on top."),
             QString(), content));
    autoSettings = new QCheckBox(QStringLiteral("Auto Settings"), content);
    // Checked before its handler is connected further down, so this does not write a recipe.
    autoSettings->setChecked(true);
    layout->addWidget(autoSettings);

    QGridLayout *toneGrid = sliderGrid();
    for (const ToneRowSpec &spec : toneRowSpecs()) {
        const int row = toneGrid->rowCount();
        auto *label = new QLabel(QString::fromUtf8(spec.label), content);
        if (spec.tooltip)
            label->setToolTip(QString::fromUtf8(spec.tooltip));
        auto *slider = new QSlider(Qt::Horizontal, content);
        slider->setRange(spec.minimum, spec.maximum);
        QLabel *value = valueLabel(40, content);
        toneGrid->addWidget(label, row, 0);
        toneGrid->addWidget(slider, row, 1);
        toneGrid->addWidget(value, row, 2);
        // Kept in the order of toneRowSpecs(), because showValues() and apply() walk both lists
        // with one index.
        toneRows.push_back({slider, value, spec.scale});
    }
    layout->addLayout(toneGrid);

    auto *mergeHeading = new QLabel(QStringLiteral("The merge"), content);
    mergeHeading->setStyleSheet(
        QStringLiteral("color: white; font-size: 13px; font-weight: 600; margin-top: 8px;"));
    layout->addWidget(mergeHeading);
    layout->addWidget(note(QStringLiteral("How the frames are blended. Change these, then Merge again: the "
                                          "bracket is merged anew with them, your edits kept. The fringe "
                                          "sliders work at once."),
                           QString(), content));

    // The merge controls start from what this picture was merged with, as its recipe records it,
    // and not from the stored settings.
    const Recipe &recipe = document_.currentLook().recipe;
    QGridLayout *mergeGrid = sliderGrid();
    // The recipe keeps the blend values on the slider's scale of 0 to 100; mergeAgain() divides by
    // 100 for the merge options.
    darkFrames = addSliderRow(
        mergeGrid, QStringLiteral("Highlights from dark frames"), 0, 100,
        int(std::lround(recipe.hdrTone.darkBlend)),
        QStringLiteral(
            "How much of the bright tones come from the darker exposures. Up, the darker frames take "
            "over sooner, so the sky, clouds and lamps keep their detail and color cleanly; down, the "
            "longer exposures are used until they nearly clip."),
        content);
    edgeFeather = addSliderRow(
        mergeGrid, QStringLiteral("Edge feather"), 0, 100, int(std::lround(recipe.hdrTone.edges)),
        QStringLiteral(
            "Beside a bright sky the longest exposure reads an edge wrong: the light, cyan rims round "
            "branches and roof lines. There the merge takes the darker exposures, feathered into the "
            "rest. Higher is a wider, softer margin."),
        content);
    // The order in which the four sliders are added is that of fringeFields below, which pairs
    // them by index.
    fringeSliders.push_back(addSliderRow(
        mergeGrid, QStringLiteral("Magenta fringe"), 0, 100, int(recipe.defringe.purpleAmount),
        QStringLiteral(
            "Takes out purple and magenta fringes (chromatic aberration) along high-contrast edges."),
        content));
    fringeSliders.push_back(addSliderRow(
        mergeGrid, QStringLiteral("  its hue: blue ↔ red"), -50, 50, int(recipe.defringe.purpleHue),
        QStringLiteral(
            "Which purple: left toward blue-violet, right toward red-magenta. Zoom in on a fringe and "
            "match it."),
        content));
    fringeSliders.push_back(addSliderRow(
        mergeGrid, QStringLiteral("Green fringe"), 0, 100, int(recipe.defringe.greenAmount),
        QStringLiteral("Takes out green fringes (chromatic aberration) along high-contrast edges."),
        content));
    fringeSliders.push_back(addSliderRow(
        mergeGrid, QStringLiteral("  its hue: yellow ↔ blue"), -50, 50, int(recipe.defringe.greenHue),
        QStringLiteral("Which green: left toward yellow-green, right toward blue-green (cyan)."), content));
    layout->addLayout(mergeGrid);

    bake = new QCheckBox(QStringLiteral("Write Auto Settings into the DNG"), content);
    bake->setChecked(recipe.hdrTone.baked);
    layout->addWidget(bake);
    layout->addWidget(
        note(QStringLiteral("On: the merge's exposure, Highlights and Shadows, and the fringe "
                            "cleanup, are written into the DNG's pixels, so it opens looking right "
                            "in any app. Contrast, whites, mid highlights and blacks stay in HDR "
                            "Tone. Off (the usual): the DNG keeps the merged light as it is, and "
                            "HDR Tone holds all of it, to change at any time."),
             QStringLiteral(" margin-left: 22px;"), content));

    auto *mergeRow = new QHBoxLayout;
    mergeRow->addStretch();
    mergeAgainButton = new QPushButton(QStringLiteral("Merge again"), content);
    mergeAgainButton->setToolTip(
        QStringLiteral("Merges the bracket again with these settings, your edits "
                       "carried over. The DNG it replaces goes to the Recycle Bin."));
    mergeRow->addWidget(mergeAgainButton);
    layout->addLayout(mergeRow);
    layout->addSpacing(4);
    // The last row stays in sight below the scrolled controls, however low
    // the window: Done is always one click away.
    endBar = new QWidget(this);
    endBar->setObjectName(QStringLiteral("hdrPanelEnd"));
    endBar->setStyleSheet(QStringLiteral("#hdrPanelEnd { background: transparent; }"));
    auto *endRow = new QHBoxLayout(endBar);
    endRow->setContentsMargins(18, 6, 18, 14);
    asMerged = new QPushButton(QStringLiteral("As Merged"), endBar);
    asMerged->setToolTip(QStringLiteral("Every value at 0 (the range at 50): the merged light as it is."));
    done = new QPushButton(QStringLiteral("Done"), endBar);
    done->setObjectName(QStringLiteral("done"));
    endRow->addWidget(asMerged);
    endRow->addStretch();
    endRow->addWidget(done);
    outer->addWidget(endBar);

    // Connected before showValues() fills the sliders at the end of this constructor; guard_ keeps
    // that filling from counting as a move by the user.
    for (const ToneRow &row : toneRows)
        connect(row.slider, &QSlider::valueChanged, this, [this] { toneMoved(); });
    // Switching on brings back the start values and switching off the merged light, in both cases
    // replacing what the sliders held. apply() must come after showValues(), since it reads the
    // sliders.
    connect(autoSettings, &QCheckBox::toggled, this, [this](bool on) {
        if (guard_)
            return;
        showValues(on ? start_ : kAsMerged);
        apply();
    });
    connect(asMerged, &QPushButton::clicked, this, [this] {
        // Without the guard, unchecking the box would run its own handler and apply once more. The
        // values are then set here whether or not the box was checked.
        guard_ = true;
        autoSettings->setChecked(false);
        guard_ = false;
        showValues(kAsMerged);
        apply();
    });
    // Must match the order and number of fringeSliders. The array is static because each
    // connection copies its field pointer out of it by index.
    static constexpr double Defringe::*fringeFields[] = {&Defringe::purpleAmount, &Defringe::purpleHue,
                                                         &Defringe::greenAmount, &Defringe::greenHue};
    for (std::size_t i = 0; i < fringeSliders.size(); ++i) {
        connect(fringeSliders[i], &QSlider::valueChanged, this,
                [this, field = fringeFields[i]](int position) {
                    // Reads the recipe afresh on each move, so that edits made elsewhere while the
                    // panel is open are kept and only this one field changes.
                    Recipe r = document_.currentLook().recipe;
                    r.defringe.*field = position;
                    document_.setRecipe(r);
                });
    }
    connect(darkFrames, &QSlider::valueChanged, this, [this] { enableMergeAgain(); });
    connect(edgeFeather, &QSlider::valueChanged, this, [this] { enableMergeAgain(); });
    connect(bake, &QCheckBox::toggled, this, [this] { enableMergeAgain(); });
    connect(mergeAgainButton, &QPushButton::clicked, this, [this] { mergeAgain(); });
    connect(done, &QPushButton::clicked, this, [this] { finish(); });
    // The change signals have not fired yet, so the button's first state is worked out here.
    enableMergeAgain();
    // Shows the start values without an apply(): the recipe changes only once the user moves
    // something.
    showValues(start_);
    if (parent)
        parent->installEventFilter(this);
    // Escape closes the panel wherever the window's focus is.
    qApp->installEventFilter(this);

    // The panel belongs to the picture it was opened for (the merged one,
    // perhaps still opening): another picture closes it, so its sliders never
    // write HDR tone into a picture that has none.
    picture_ = document.pendingFile().isEmpty() ? document.currentFile() : document.pendingFile();
    // An empty name is passed over, so the panel stays while the document names no picture. It
    // hides at once because deleteLater() waits for the event loop, and a hidden panel also no
    // longer answers Escape in eventFilter().
    documentchanges::follow(document, this, Document::Area::Picture, [this] {
        const QString now =
            document_.pendingFile().isEmpty() ? document_.currentFile() : document_.pendingFile();
        if (!now.isEmpty() && now != picture_) {
            hide();
            deleteLater();
        }
    });
}

// Installed on the parent for its size and on the application for Escape, so it sees events of
// every widget and must pass on whatever it does not handle.
bool HdrPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The parent's resize is seen by both filters. That does no harm, as reposition() works from
    // the current sizes and gives the same result twice. The event itself goes on to the parent.
    if (watched == parent() && event->type() == QEvent::Resize)
        reposition();
    // Escape anywhere in the panel's window closes it as Done does; the
    // window's own Escape keys (cancelling a crop or a picker) and a dialog
    // over the window come first.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        isVisible() && watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == window() &&
        !QApplication::activeModalWidget() && !document_.croppingNow() && !pickingNow()) {
        // Returning true ends the key here, so that the widget with the focus does not act on the
        // same Escape.
        finish();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Gets an Escape only when eventFilter() let it through and the focused control inside the panel
// did not use it. Other keys go on to the base class.
void HdrPanel::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        finish();
        return;
    }
    QFrame::keyPressEvent(event);
}

// True while some picker waits for a click in the picture; Escape then belongs to the picker.
// colorMixer is a number, with 0 for none.
bool HdrPanel::pickingNow() const
{
    const auto &p = document_.pickers();
    return p.whiteBalance || p.printNeutral || p.skinTone || p.colorMixer != 0;
}

// The height at which nothing needs to scroll. It is summed from the two parts because the scroll
// area between them can be any height and does not tell how tall its content is.
int HdrPanel::naturalHeight() const
{
    return content->sizeHint().height() + endBar->sizeHint().height();
}

// Called after show and on every resize of the parent. Without a parent it only raises the panel.
void HdrPanel::reposition()
{
    if (QWidget *canvas = parentWidget()) {
        const hdrpanel::Placement p = hdrpanel::place(canvas->height(), naturalHeight());
        setFixedHeight(p.height);
        move(18, p.y);
    }
    raise();
}

// Puts values into the sliders without touching the recipe; callers that want them applied call
// apply() next.
void HdrPanel::showValues(const hdr::HdrAutoSettings &values)
{
    // Each setValue() below would otherwise reach toneMoved(), which unchecks Auto Settings and
    // applies a set of values only partly filled in.
    guard_ = true;
    for (std::size_t i = 0; i < toneRows.size(); ++i) {
        const double v = hdrpanel::valueAt(values, toneRowSpecs()[i].position);
        // The slider rounds to its step, while the label is made from the value itself: shadows of
        // 42.6 put the slider at 43, and an exposure of 1.234 puts it at 123 with the text 1.23.
        toneRows[i].slider->setValue(int(std::lround(v / toneRows[i].scale)));
        // Written directly since no valueChanged handler sets the tone labels; otherwise only
        // apply() updates them.
        toneRows[i].value->setText(toneText(int(i), v));
    }
    guard_ = false;
}

// Takes the sliders as the truth: it reads all nine, refreshes their labels and writes the result
// into a fresh copy of the recipe. Values are therefore in slider steps, so a start exposure of
// 1.234 is applied as 1.23.
void HdrPanel::apply()
{
    hdr::HdrAutoSettings values;
    for (std::size_t i = 0; i < toneRows.size(); ++i) {
        const double v = toneRows[i].slider->value() * toneRows[i].scale;
        hdrpanel::setValueAt(values, toneRowSpecs()[i].position, v);
        toneRows[i].value->setText(i == 0 ? QString::number(v, 'f', 2)
                                          : QString::number(toneRows[i].slider->value()));
    }
    Recipe r = document_.currentLook().recipe;
    hdrpanel::setHdrTone(r, values);
    // Records whether the values are the automatic ones. autoValues is refreshed only while the
    // box is on, from the unrounded start values, so a manual change leaves the last automatic set
    // in place.
    r.hdrTone.automatic = autoSettings->isChecked();
    if (autoSettings->isChecked())
        r.hdrTone.autoValues = hdr::hdrToneFromAuto(start_);
    document_.setRecipe(r);
}

// A tone slider moved by hand means the values are no longer automatic, so the box is cleared and
// all nine are applied as they stand.
void HdrPanel::toneMoved()
{
    if (guard_)
        return;
    // Without the guard, clearing the box would run its handler, which shows the as-merged values
    // and would wipe out the move just made.
    guard_ = true;
    autoSettings->setChecked(false);
    guard_ = false;
    apply();
}

// Merge again is offered only when a merge choice differs from what the picture was merged with;
// moving a slider back disables it again. The recipe's values are rounded as at the start, so a
// dark blend of 30.4 shown as 30 does not count as a change.
void HdrPanel::enableMergeAgain()
{
    const HdrTone &tone = document_.currentLook().recipe.hdrTone;
    mergeAgainButton->setEnabled(darkFrames->value() != std::lround(tone.darkBlend) ||
                                 edgeFeather->value() != std::lround(tone.edges) ||
                                 bake->isChecked() != tone.baked);
}

// Starts from the options the current recipe gives and replaces the three that this panel holds
// back from the recipe until now.
void HdrPanel::mergeAgain()
{
    hdrdng::Options options = Document::hdrOptionsOf(document_.currentLook().recipe);
    options.darkBlend = darkFrames->value() / 100.0;
    options.edges = edgeFeather->value() / 100.0;
    options.bake = bake->isChecked();
    // Stored for later merges too: HdrMergeDialog::options() reads these three keys. That happens
    // before the merge is tried, so they stay stored even when it cannot be done.
    AppSettings *settings = appSettings();
    settings->setValue(QStringLiteral("hdr/darkBlend"), darkFrames->value());
    settings->setValue(QStringLiteral("hdr/edges"), edgeFeather->value());
    settings->setValue(QStringLiteral("hdr/bake"), bake->isChecked());
    // On success the panel goes without finish(), so the merge is not forgotten here. On failure
    // it stays open with the choices as they were.
    if (document_.mergeAgain(options)) {
        deleteLater();
        return;
    }
    QMessageBox::information(this, QStringLiteral("Merge again"),
                             QStringLiteral("The bracket's pictures could not all be found where they were "
                                            "merged from, so it cannot be merged again."),
                             QMessageBox::Ok);
}

// The common end for Done and Escape. The panel makes no undo here: what the sliders wrote into
// the recipe stays.
void HdrPanel::finish()
{
    // Asks the document to forget the merge only when it holds one.
    if (!document_.hdr().mergedPath.isNull())
        document_.forgetHdrMerge();
    // Deferred, because this runs inside a click handler, key handler or event filter of the panel
    // itself, which still has to return.
    deleteLater();
}

// Opens the panel over canvas, which owns it. The returned pointer is good only until the panel
// closes itself, so it must not be kept beyond that.
HdrPanel *showHdrPanel(Document &document, QWidget *canvas, const hdr::HdrAutoSettings &start)
{
    // One panel at a time. The old ones go without finish(), so replacing a panel does not make
    // the document forget the merge.
    for (HdrPanel *old : canvas->findChildren<HdrPanel *>())
        old->deleteLater();
    auto *panel = new HdrPanel(document, start, canvas);
    panel->show();
    // Sizes and places the new panel and raises it, also above an old one that is still there
    // until the event loop runs.
    panel->reposition();
    return panel;
}
