// Build step 2: the frame geometry. Every change is a named Document
// operation; the panel only reads the geometry back to show it.
#include "ui/inspector/InspectorPanel.h"

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "recipe/FrameGeometryMath.h"
#include "ui/Choice.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"

#include <QDoubleValidator>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Runs its function on the next turn of the event loop after the watched
// section is shown or hidden (by then its parent's visibility has settled
// too); lives as the section's child.
class ShowWatch : public QObject {
public:
    // The section is the parent as well as the watched widget, so the watch is deleted with it and
    // needs no owner elsewhere.
    ShowWatch(QWidget *section, std::function<void()> onChange)
        : QObject(section), onChange_(std::move(onChange))
    {
        section->installEventFilter(this);
    }
    // Returning false lets the event go on to the section; the watch only listens.
    bool eventFilter(QObject *, QEvent *event) override
    {
        // An empty function would throw when called, hence the test. Passing this as the timer's
        // context drops a pending call if the watch is deleted first.
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && onChange_)
            QTimer::singleShot(0, this, onChange_);
        return false;
    }

private:
    std::function<void()> onChange_;
};

// Checkable buttons are for tools that stay on, such as Crop and Level; the others act once per
// click. The button has no parent yet, so the caller must put it in a layout, which gives it one.
QToolButton *cropToolButton(const QString &text, const QString &tooltip, bool checkable = false)
{
    auto *b = new QToolButton;
    b->setText(text);
    b->setToolTip(tooltip);
    b->setCheckable(checkable);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(theme::bodyFont());
    // The hover rule leaves out checked buttons, so an active tool keeps its accent color under
    // the pointer.
    b->setStyleSheet(
        QStringLiteral("QToolButton { background: #333; color: #d8d8d8; border: 1px solid #444; "
                       "border-radius: 5px; padding: 2px 8px; }QToolButton:checked { background: %1; "
                       "color: #181818; border-color: %1; }QToolButton:hover:!checked { background: "
                       "#3b3b3b; }QToolButton:disabled { color: #666; }")
            .arg(theme::accentColor().name()));
    return b;
}

// The validator allows 0.01 to 100000 with up to three decimals, which rules out zero and negative
// proportions. Standard notation refuses input such as "1e3". The field owns the validator.
QLineEdit *aspectField()
{
    auto *f = new QLineEdit;
    f->setFixedWidth(56);
    f->setFont(theme::bodyFont());
    auto *v = new QDoubleValidator(0.01, 100000, 3, f);
    v->setNotation(QDoubleValidator::StandardNotation);
    f->setValidator(v);
    return f;
}

// Wraps the row in a widget of its own, so that a caller can reach it with parentWidget() and hide
// the row whole, as the custom proportions do.
QHBoxLayout *rowIn(QVBoxLayout *layout, int spacing = 6)
{
    auto *w = new QWidget;
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 1, 0, 1);
    row->setSpacing(spacing);
    layout->addWidget(w);
    return row;
}

// The first text is shown; the second is what goes into the "crop/guides" setting. Changing a
// second text would leave choices already saved without a matching row.
const std::pair<const char *, const char *> guideKinds[] = {
    {"Rule of thirds", "thirds"},
    {"Grid", "grid"},
    {"Golden ratio", "golden"},
    {"Golden spiral", "spiral"},
    {"Golden spiral, turned", "spiral1"},
    {"Golden spiral, turned twice", "spiral2"},
    {"Golden spiral, turned three times", "spiral3"},
    {"Diagonals", "diagonals"},
    {"Golden triangles", "triangles"},
    {"Golden triangles, flipped", "triangles1"},
    {"Dynamic symmetry", "dynamic"},
    {"Quarters", "quarters"},
    {"Center", "centre"},
    {"None", "none"},
};

// The Crop & Straighten section.
class CropPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildGuides(QVBoxLayout *layout);
    void buildCrop(QVBoxLayout *layout);
    void buildCustomAspect(QVBoxLayout *layout);
    void buildTurns(QVBoxLayout *layout);
    void buildAuto(QVBoxLayout *layout);
    void buildPerspective(QVBoxLayout *layout);
    void watchShown(Section *section);
    void refresh();

    // These are filled in by the builders, and refresh uses them without checks, so its refresher
    // is added only when build has made the last of them.
    QToolButton *crop = nullptr;
    Choice *aspect = nullptr;
    QToolButton *swap = nullptr;
    QWidget *customRow = nullptr;
    QLineEdit *width = nullptr;
    QLineEdit *height = nullptr;
    QToolButton *level = nullptr;
    ParamSlider *straighten = nullptr;
    ParamSlider *vertical = nullptr;
    ParamSlider *horizontal = nullptr;
    ToggleRow *constrain = nullptr;
    LinkButton *reset = nullptr;
    // The controls that act on a picture, off while none is shown.
    std::vector<QWidget *> needPicture;
};

} // namespace

// The builders run in the order the rows appear. One order is more than looks: buildTurns puts the
// Crop button into needPicture, so buildCrop has to come first or a null pointer would go in.
void CropPanel::build()
{
    Section *section =
        addSection(QStringLiteral("Crop & Straighten"),
                   QStringLiteral("The print's shape. The film is exposed and developed whole; the "
                                  "meters read only what the crop keeps."),
                   true);
    QVBoxLayout *layout = section->contentLayout();
    buildGuides(layout);
    buildCrop(layout);
    buildCustomAspect(layout);
    buildTurns(layout);
    buildAuto(layout);

    straighten = new ParamSlider(QStringLiteral("Straighten"), -45, 45, 0, 1, QStringLiteral("°"));
    straighten->setTip(
        QStringLiteral("Levels the picture, turning it clockwise for positive values. The crop shrinks "
                       "as far as it must to stay inside the picture, and grows back when you level "
                       "the other way."));
    // The panel does not work out the crop itself: it passes the angle on, and the sliders and
    // fields get their values back from the recipe in refresh.
    connect(straighten, &ParamSlider::valueChanged, this, [this](double v) { document.setStraighten(v); });
    layout->addWidget(straighten);

    buildPerspective(layout);
    reset = new LinkButton(QStringLiteral("Reset crop"));
    connect(reset, &QPushButton::clicked, this, [this] { document.resetGeometry(); });
    layout->addWidget(reset);
    watchShown(section);
    refreshers.push_back([this] { refresh(); });
}

// The guides drawn over the picture, and whether they always show.
void CropPanel::buildGuides(QVBoxLayout *layout)
{
    auto *guides = new Choice(QStringLiteral("Guides"));
    guides->setObjectName(QStringLiteral("cropGuides"));
    guides->setToolTip(
        QStringLiteral("The lines drawn over the picture while you crop it. Shift+O steps through them."));
    for (const auto &[text, value] : guideKinds)
        guides->addItem(QString::fromUtf8(text), QString::fromUtf8(value));
    // The guides are an application setting and not part of the recipe, so no Document operation
    // announces the change. changed is emitted by hand to let its listeners take up the new
    // guides.
    connect(guides, &Choice::chosen, this, [this](const QVariant &v) {
        appSettings()->setValue(QStringLiteral("crop/guides"), v.toString());
        emit document.changed();
    });
    layout->addWidget(guides);
    auto *always = new ToggleRow(QStringLiteral("Show guides on the picture"));
    always->setToolTip(
        QStringLiteral("Keeps the guides over the picture all the time, not only while you crop or "
                       "level it. Shift+G turns them on and off."));
    // Stored and announced in the same way as the kind of guide.
    connect(always, &ToggleRow::toggled, this, [this](bool on) {
        appSettings()->setValue(QStringLiteral("crop/guidesAlways"), on);
        emit document.changed();
    });
    layout->addWidget(always);
    // Read back from the settings on each refresh, so a change made elsewhere, such as by a
    // shortcut, shows here too. With nothing stored, the rule of thirds is selected.
    refreshers.push_back([guides] {
        guides->setValue(
            appSettings()->value(QStringLiteral("crop/guides"), QStringLiteral("thirds")).toString());
    });
    refreshers.push_back([always] {
        always->setChecked(appSettings()->value(QStringLiteral("crop/guidesAlways"), false).toBool());
    });
}

// The crop tool, its proportions and the swap.
void CropPanel::buildCrop(QVBoxLayout *layout)
{
    QHBoxLayout *row3 = rowIn(layout);
    crop = cropToolButton(QStringLiteral("Crop"),
                          QStringLiteral("Show the whole frame with the crop on it, to drag its corners "
                                         "and edges (Ctrl+R)."),
                          true);
    // Connected to clicked and not to toggled: refresh sets the checked state from the document,
    // and that must not ask for the crop tool again.
    connect(crop, &QToolButton::clicked, this, [this](bool on) { document.setCropping(on); });
    aspect = new Choice(QString());
    aspect->setObjectName(QStringLiteral("cropAspect"));
    aspect->setToolTip(
        QStringLiteral("The crop's proportions. Original keeps the frame's shape; Free has none."));
    // Each proportion travels through the choice as the enum's integer: stored here, cast back in
    // the handler below, and given as an int again when refresh selects the row.
    for (CropAspect a : cropAspectChoices())
        aspect->addItem(cropAspectName(a), int(a));
    connect(aspect, &Choice::chosen, this,
            [this](const QVariant &v) { document.setCropAspect(CropAspect(v.toInt())); });
    swap = cropToolButton(QStringLiteral("Swap"), QStringLiteral("Stand the crop up, or lay it down."));
    connect(swap, &QToolButton::clicked, this, [this] { document.swapCropOrientation(); });
    row3->addWidget(crop);
    row3->addWidget(aspect, 1);
    row3->addWidget(swap);
}

// The custom proportions, typed as width : height.
void CropPanel::buildCustomAspect(QVBoxLayout *layout)
{
    QHBoxLayout *row4 = rowIn(layout, 4);
    // The host widget made by rowIn is kept so that refresh can show the whole row for custom
    // proportions and hide it for the rest.
    customRow = row4->parentWidget();
    width = aspectField();
    width->setObjectName(QStringLiteral("customWidth"));
    height = aspectField();
    height->setObjectName(QStringLiteral("customHeight"));
    row4->addWidget(width);
    row4->addWidget(new QLabel(QStringLiteral(":")));
    row4->addWidget(height);
    row4->addStretch(1);
    // Either field sends both numbers, since a proportion needs the pair: typing 5 beside a 4
    // sends 5 and 4. If one of them does not parse or is not above zero, nothing is sent and the
    // crop stays as it was.
    const auto customTyped = [this] {
        bool okW = false;
        bool okH = false;
        // Uses the default locale, as refresh does when it writes the fields, so a decimal comma
        // is read back the way it was shown.
        const double w = QLocale().toDouble(width->text(), &okW);
        const double h = QLocale().toDouble(height->text(), &okH);
        if (okW && okH && w > 0 && h > 0)
            document.setCustomAspect(w, h);
    };
    // editingFinished comes on Return or when the field loses focus, so the crop does not jump
    // with each digit typed.
    connect(width, &QLineEdit::editingFinished, this, customTyped);
    connect(height, &QLineEdit::editingFinished, this, customTyped);
}

// Quarter turns, mirrors and the level tool.
void CropPanel::buildTurns(QVBoxLayout *layout)
{
    QHBoxLayout *row5 = rowIn(layout);
    QToolButton *left =
        cropToolButton(QStringLiteral("↺"), QStringLiteral("Turn a quarter to the left ([)."));
    QToolButton *right =
        cropToolButton(QStringLiteral("↻"), QStringLiteral("Turn a quarter to the right (])."));
    QToolButton *mirror = cropToolButton(QStringLiteral("↔"), QStringLiteral("Mirror left to right."));
    QToolButton *flipV = cropToolButton(QStringLiteral("↕"), QStringLiteral("Mirror top to bottom."));
    level = cropToolButton(QStringLiteral("Level"),
                           QStringLiteral("Draw a line on the picture along a horizon, or along an "
                                          "upright, and the picture is leveled to it."),
                           true);
    // The flag gives the direction: true turns to the right and, for flip, mirrors left to right;
    // false turns left or mirrors top to bottom.
    connect(left, &QToolButton::clicked, this, [this] { document.turn(false); });
    connect(right, &QToolButton::clicked, this, [this] { document.turn(true); });
    connect(mirror, &QToolButton::clicked, this, [this] { document.flip(true); });
    connect(flipV, &QToolButton::clicked, this, [this] { document.flip(false); });
    connect(level, &QToolButton::clicked, this, [this](bool on) { document.setLevelTool(on); });
    for (QToolButton *b : {left, right, mirror, flipV})
        row5->addWidget(b);
    // The stretch stands between the one-click buttons and Level, which pushes the tool to the
    // right end of the row.
    row5->addStretch(1);
    row5->addWidget(level);
    // Crop is added here although buildCrop made it, so the pointer must already be set when this
    // runs.
    needPicture.insert(needPicture.end(), {crop, left, right, mirror, flipV, level});
}

// Both are single commands with no state to show, so refresh does no more than switch them on and
// off with the picture.
void CropPanel::buildAuto(QVBoxLayout *layout)
{
    QHBoxLayout *row6 = rowIn(layout);
    QToolButton *autoStraighten = cropToolButton(
        QStringLiteral("Auto straighten"),
        QStringLiteral(
            "Levels the picture by its straight lines: a horizon, the uprights of a building, a door frame. "
            "The crop shrinks to keep the corners full."));
    QToolButton *autoCrop = cropToolButton(
        QStringLiteral("Auto crop"),
        QStringLiteral(
            "Crops away plain black or white borders along the edges: a scan's rebate, a letterbox, a "
            "frame. Straightening already crops the empty corners it leaves."));
    connect(autoStraighten, &QToolButton::clicked, this, [this] { document.autoStraighten(); });
    connect(autoCrop, &QToolButton::clicked, this, [this] { document.autoCrop(); });
    row6->addWidget(autoStraighten, 1);
    row6->addWidget(autoCrop, 1);
    needPicture.insert(needPicture.end(), {autoStraighten, autoCrop});
}

// Upright corrections and the perspective sliders.
void CropPanel::buildPerspective(QVBoxLayout *layout)
{
    auto *caption = new QLabel(QStringLiteral("PERSPECTIVE"));
    QFont captionFont = theme::bodyFont();
    captionFont.setPixelSize(10);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    caption->setFont(captionFont);
    QPalette pal = caption->palette();
    pal.setColor(QPalette::WindowText, theme::dimTextColor());
    caption->setPalette(pal);
    caption->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(caption);

    QHBoxLayout *row9 = rowIn(layout, 4);
    // The number is the mode handed to Document::upright and not the position in this table: Off
    // is -1, so the third button, Level, sends 1.
    const std::tuple<const char *, int, const char *> uprights[] = {
        {"Off", -1, "No perspective correction (the level stays as it is)."},
        {"Auto", 0,
         "Reads the picture's straight lines and corrects as far as they make sense: the uprights stood "
         "straight and "
         "the picture leveled, and, where there are level lines enough, it faced square on as well."},
        {"Level", 1, "Levels the picture by its straight lines, without perspective correction."},
        {"Vertical", 2,
         "Stands the uprights straight (converging when the camera looked up or down) and levels the "
         "picture."},
        {"Full", 3,
         "Stands the uprights straight, makes level lines level, and levels the picture: a building or a "
         "wall faced "
         "square on."},
    };
    std::vector<QToolButton *> uprightButtons;
    for (const auto &[text, index, tip] : uprights) {
        // Not checkable: a click runs the correction once, and the row does not mark one as
        // current.
        QToolButton *b = cropToolButton(QString::fromUtf8(text), QString::fromUtf8(tip));
        // A structured binding cannot be captured by a lambda before C++20, so the number is
        // copied into a plain variable.
        const int i = index;
        connect(b, &QToolButton::clicked, this, [this, i] { document.upright(i); });
        row9->addWidget(b, 1);
        uprightButtons.push_back(b);
    }

    vertical = new ParamSlider(QStringLiteral("Vertical"), -100, 100, 0, 0, QString());
    vertical->setTip(QStringLiteral("Stands converging uprights straight: to the left when the camera looked "
                                    "up (the top of a building narrower "
                                    "than its foot), to the right when it looked down. The picture is turned "
                                    "in space, as a tilt-shift lens or a "
                                    "view camera would have taken it."));
    horizontal = new ParamSlider(QStringLiteral("Horizontal"), -100, 100, 0, 0, QString());
    horizontal->setTip(
        QStringLiteral("Faces a wall or a building seen at a slant square on: its level lines, "
                       "converging to one side, made parallel."));
    // setPerspective takes vertical and horizontal together, so the slider that did not move must
    // supply its part. That is read from the recipe at the time of the change: with 20 stored as
    // horizontal, moving Vertical to -30 sends -30 and 20.
    connect(vertical, &ParamSlider::valueChanged, this, [this](double v) {
        document.setPerspective(v, document.currentLook().recipe.frameGeometry.perspectiveHorizontal);
    });
    // The mirror image of the handler above; the argument order stays vertical first.
    connect(horizontal, &ParamSlider::valueChanged, this, [this](double v) {
        document.setPerspective(document.currentLook().recipe.frameGeometry.perspectiveVertical, v);
    });
    layout->addWidget(vertical);
    layout->addWidget(horizontal);
    constrain = new ToggleRow(QStringLiteral("Constrain crop"));
    constrain->setToolTip(
        QStringLiteral("Scales the corrected picture up just enough that no empty corner shows. "
                       "Off, the parts the correction leaves empty are black, for you to crop "
                       "yourself."));
    connect(constrain, &ToggleRow::toggled, this, [this](bool on) { document.setConstrainPerspective(on); });
    layout->addWidget(constrain);
    needPicture.insert(needPicture.end(), {vertical, horizontal, constrain});
    // The upright buttons are locals, so this list is what keeps them within reach of refresh.
    needPicture.insert(needPicture.end(), uprightButtons.begin(), uprightButtons.end());
}

// Three things can change the answer or first establish it, and each leads to the same function:
// the section being folded or unfolded, being shown or hidden, and the first turn of the event
// loop after building.
void CropPanel::watchShown(Section *section)
{
    // The canvas draws the always-on guides only while this section is open
    // and shown: the Document keeps that as a flag, set again whenever it may
    // have changed.
    const auto panelShown = [this, guarded = QPointer<Section>(section)] {
        // The call may arrive late, from a timer, when the section is already gone; the QPointer
        // is null by then. isHidden tells whether the section itself was hidden, not whether a
        // parent happens to be out of view.
        if (guarded)
            document.setCropPanelShown(guarded->isExpanded() && !guarded->isHidden());
    };
    connect(section, &Section::expandedChanged, this, panelShown);
    // Not stored, because the section owns it.
    new ShowWatch(section, panelShown);
    // Sets the first value, as neither a fold nor a show event is certain to come. Waiting one
    // turn lets the panel finish building.
    QTimer::singleShot(0, this, panelShown);
}

// Brings the controls in line with the document. The numbers come from the current look's
// geometry, and whether a picture is shown decides what can be used.
void CropPanel::refresh()
{
    const bool loaded = document.shown().has_value();
    const FrameGeometry &g = document.currentLook().recipe.frameGeometry;
    {
        // Both tools can be ended outside this panel, so their buttons follow the document. The
        // blocks last to the closing brace and do not cover the controls set after it.
        const QSignalBlocker b1(crop);
        const QSignalBlocker b2(level);
        crop->setChecked(document.croppingNow());
        level->setChecked(document.levelToolNow());
    }
    aspect->setValue(int(g.aspect));
    // Swapping needs a proportion with two different sides: Free has none and a square is the same
    // either way.
    swap->setEnabled(loaded && g.aspect != CropAspect::Free && g.aspect != CropAspect::Square);
    customRow->setVisible(g.aspect == CropAspect::Custom);
    // A refresh can come while the user is typing, and rewriting the text then would lose what is
    // half entered. Six significant digits show 16/9 as 1.77778.
    if (!width->hasFocus())
        width->setText(QLocale().toString(g.customWidth, 'g', 6));
    if (!height->hasFocus())
        height->setText(QLocale().toString(g.customHeight, 'g', 6));
    for (QWidget *w : needPicture)
        w->setEnabled(loaded);
    straighten->setValue(g.straighten);
    vertical->setValue(g.perspectiveVertical);
    horizontal->setValue(g.perspectiveHorizontal);
    constrain->setChecked(g.constrainPerspective);
    // Unlike the buttons in needPicture, this one depends on the geometry alone: it is off while
    // there is nothing to undo.
    reset->setEnabled(!g.isDefault());
}

// Like the other sections, the panel lives on the heap so that its handlers, refreshers and timers
// still find it after this returns.
void Inspector::buildCrop()
{
    (new CropPanel(*this))->build();
}
