// The panel's construction: the table of build steps, the section switches,
// the selected-mask header and the watch that puts picking tools away when
// their panel closes or hides.
#include "ui/inspector/Inspector.h"
#include "ui/inspector/PanelCommands.h"
#include "ui/inspector/PanelSwitches.h"

#include "document/Document.h"
#include "document/DocumentChanges.h"
#include "platform/AppSettings.h"
#include "recipe/RecipeSections.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString sectionSwitchTip = QStringLiteral(
    "This panel on or off: off, its settings are kept but the picture is made without them, so you can see "
    "what it does. Off shows in exports too. RAW Edit and Film Edit each keep their own.");

// Calls a function when the watched object is hidden; lives as its child.
class HideWatch : public QObject {
public:
    // The watch is a child of the object it watches and is deleted with it, so callers make it
    // with new and keep no pointer.
    HideWatch(QObject *watched, std::function<void()> onHide) : QObject(watched), onHide_(std::move(onHide))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Hide)
            onHide_();
        // False lets the hide event go on to the widget; true would swallow it.
        return false;
    }

private:
    std::function<void()> onHide_;
};

} // namespace

// The constructor runs the steps in this order, and addSection() appends, so it is also the order
// in which sections first enter the layout. The size 36 is repeated there as the divisor for the
// progress value, so both change together. Two steps share the name "Effects": a name does not
// identify a step.
const Inspector::BuildStep Inspector::inspectorBuildSteps[36] = {
    {&Inspector::buildPresets, "Presets"},
    {&Inspector::buildProfile, "Profile"},
    {&Inspector::buildCrop, "Crop"},
    {&Inspector::buildLens, "Lens"},
    {&Inspector::buildEdgeCleanup, "EdgeCleanup"},
    {&Inspector::buildHdrTone, "HdrTone"},
    {&Inspector::buildNoise, "Noise"},
    {&Inspector::buildSpots, "Spots"},
    {&Inspector::buildStocks, "Stocks"},
    {&Inspector::buildWhiteBalance, "WhiteBalance"},
    {&Inspector::buildExposure, "Exposure"},
    {&Inspector::buildDigital, "Digital"},
    {&Inspector::buildDynamicRange, "DynamicRange"},
    {&Inspector::buildPresence, "Presence"},
    {&Inspector::buildLocalEffects, "Effects"},
    {&Inspector::buildSharpening, "Sharpening"},
    {&Inspector::buildGradients, "Gradients"},
    {&Inspector::buildPrint, "Print"},
    {&Inspector::buildParametricCurve, "ParametricCurve"},
    {&Inspector::buildShadowsHighlights, "ShadowsHighlights"},
    {&Inspector::buildHighlightRecovery, "HighlightRecovery"},
    {&Inspector::buildDehaze, "Dehaze"},
    {&Inspector::buildColour, "Colour"},
    {&Inspector::buildColorMixer, "ColorMixer"},
    {&Inspector::buildColorGrading, "ColorGrading"},
    {&Inspector::buildCalibration, "Calibration"},
    {&Inspector::buildChannelMixer, "ChannelMixer"},
    {&Inspector::buildSkinTone, "SkinTone"},
    {&Inspector::buildMasks, "Masks"},
    {&Inspector::buildVignette, "Vignette"},
    {&Inspector::buildSmartVignette, "SmartVignette"},
    {&Inspector::buildEffects, "Effects"},
    {&Inspector::buildFilmCharacter, "FilmCharacter"},
    {&Inspector::buildBorder, "Border"},
    {&Inspector::buildOutput, "Output"},
    {&Inspector::buildHistory, "History"},
};

Inspector::Inspector(Document &doc, QWidget *parent, Progress progress) : QScrollArea(parent), document(doc)
{
    // Queued for the event loop because the container and its sections do not exist yet at this
    // point.
    QTimer::singleShot(0, this, [this] { watchPickers(); });
    // Read before the build steps, since panels can ask for it while they build. A missing setting
    // gives an empty string and so false.
    darkroomVocabulary =
        appSettings()->value(QStringLiteral("vocabulary")).toString() == QLatin1String("Darkroom");

    // The layout goes on the container before setWidget(), as QScrollArea needs it; from then on
    // the scroll area owns the container.
    container = new QWidget;
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(8, 4, 8, 24);
    column->setSpacing(0);
    setWidget(container);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(326);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFrameShape(QFrame::NoFrame);
    for (QWidget *w : {static_cast<QWidget *>(container), viewport()}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, theme::panelColor());
        w->setPalette(pal);
        w->setAutoFillBackground(true);
    }

    // Through a reference, not an indexed element: GCC 12 with
    // -fsanitize=undefined reads an unset index when a member-function call
    // goes through a subscript (the non-virtual branch skips its store).
    int built = 0;
    for (const BuildStep &buildStep : inspectorBuildSteps) {
        (this->*buildStep.step)();
        // The counter is raised before the division, so the first step reports 1/36 and the last
        // exactly 1.0; a step is reported once it is done.
        if (progress)
            progress(++built / 36.0, buildStep.name);
    }
    // Collects the sections in the order they were made. The cast skips the container's other
    // children, such as its layout. addSectionSwitches() and the HDR Tone move below walk this
    // list, so it must be filled before them.
    for (QObject *child : container->children())
        if (auto *s = qobject_cast<Section *>(child))
            createdSections.push_back(s);

    addSectionSwitches();
    restoreSectionOrder();
    // Comes after the sections have their order, so that inserting the box at index 0 puts it
    // above them.
    buildMaskHeader();
    if (appSettings()->value(QStringLiteral("profileDocked"), false).toBool())
        QTimer::singleShot(0, this, [this] { setProfileDocked(true); });
    // Puts HDR Tone directly under the mask header, whatever place it had before. With the header
    // at index 0, at is 1. The loop may go on after the move, because moveSection() changes the
    // layout and not createdSections.
    QTimer::singleShot(0, this, [this] {
        auto *layout = static_cast<QVBoxLayout *>(container->layout());
        for (Section *s : createdSections)
            if (s->key() == QLatin1String("HDR Tone")) {
                const int at = maskHeader ? layout->indexOf(maskHeader) + 1 : 0;
                moveSection(s, at);
            }
    });
    // Takes up the spare height so the sections stay packed at the top. A section appended with
    // addSection() after this would land below the stretch.
    column->addStretch(1);

    buildCollections();
    connectSections();
    buildHeader();

    // Needs buildHeader() to have run, as it searches the header's children by object name.
    auto *info = header->findChild<QLabel *>(QStringLiteral("photoInfo"));
    // A render that came back changes only the picture, a step taken only
    // the history: the controls that show them follow those alone.
    documentchanges::follow(document, this, Document::everyArea, [this, info] {
        const Document::Areas areas = document.changeAreas();
        if (areas & Document::Area::Picture)
            updatePhotoInfo(info);
        refreshAreas(areas);
    });
    connect(&document, &Document::imageChanged, this, [this] { updateHistograms(); });
    // The reveal waits for the event loop, so the code that emitted the signal can finish its work
    // first.
    connect(&document, &Document::filmEditStarted, this, [this] {
        QTimer::singleShot(0, this, [this] { revealSection(QStringLiteral("Film & Paper")); });
    });
    // The connections above react only to later changes, so the first state is filled in by hand.
    updatePhotoInfo(info);
    refresh();
    // Without this switch no connection is made. With it, the id is tried again at every image
    // change, as the mask it names may not be in the recipe yet; testMaskStep() returns at once
    // when that mask is already the edited one.
    if (const auto maskTools = PanelSwitches::read().maskTools)
        connect(&document, &Document::imageChanged, this,
                [this, id = maskTools->toStdString()] { testMaskStep(id); });
}

Inspector::~Inspector() = default;

// Builds a Panel from the Inspector's own pieces for each request. The callback scrolls a section
// into view with a 40 pixel vertical margin, so the command code needs no access to the scroll
// area.
QJsonObject Inspector::handleCommand(const QJsonObject &request)
{
    const panelcommands::Panel panel{container, &document, tabBar,
                                     [this](QWidget *section) { ensureWidgetVisible(section, 0, 40); }};
    return panelcommands::handle(panel, request);
}

QJsonObject Inspector::describeControl(const QString &sectionKey, const NamedControl &control) const
{
    return panelcommands::describeControl(sectionKey, control);
}

// Ties each recipe section's switch to panelsOff, the recipe's list of switched-off section names.
// A click edits the list, and a refresher sets the switch from it again, so the recipe stays the
// one source of the state. Sections that isRecipeSection() turns down get no switch.
void Inspector::addSectionSwitches()
{
    for (Section *s : createdSections) {
        const QString key = s->key();
        const std::string name = key.toStdString();
        if (!isRecipeSection(name))
            continue;
        s->addOnOff(sectionSwitchTip);
        connect(s, &Section::switched, this, [this, name](bool on) {
            edit([&](Recipe &r) {
                // Erasing first keeps a name in the list at most once. With {A, B}, switching A
                // off gives {B} and then {B, A}; switching it on again leaves {B}.
                std::erase(r.panelsOff, name);
                if (!on)
                    r.panelsOff.push_back(name);
            });
        });
        refreshers.push_back([this, s, name] {
            const auto &off = document.currentLook().recipe.panelsOff;
            s->setOn(std::find(off.begin(), off.end(), name) == off.end());
        });
    }
}

void Inspector::buildMaskHeader()
{
    maskHeader = new QWidget;
    maskHeaderLayout = new QVBoxLayout(maskHeader);
    maskHeaderLayout->setContentsMargins(0, 6, 0, 8);
    maskHeaderLayout->setSpacing(2);
    auto *row = new QWidget;
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(QStringLiteral("SELECTED MASK"));
    QFont f = theme::smallFont();
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, theme::accentColor());
    label->setPalette(pal);
    rowLayout->addWidget(label);
    rowLayout->addStretch(1);
    rowLayout->addWidget(maskViewRow(true));
    maskHeaderLayout->addWidget(row);
    // An explicit hide() keeps the box from appearing when the container is shown.
    maskHeader->hide();
    static_cast<QVBoxLayout *>(container->layout())->insertWidget(0, maskHeader);
}

// Puts picking tools away on two occasions: when a section collapses or hides, and when a picker
// button itself is hidden. Picker buttons are known by their "picker" property, which reads as an
// empty string on other buttons. It covers the widgets that exist when it runs.
void Inspector::watchPickers()
{
    for (Section *s : container->findChildren<Section *>()) {
        connect(s, &Section::expandedChanged, this, [this, s](bool open) {
            if (!open)
                switchPickersOff(s);
        });
        new HideWatch(s, [this, s] { switchPickersOff(s); });
    }
    for (QAbstractButton *b : container->findChildren<QAbstractButton *>()) {
        const QString picker = b->property("picker").toString();
        if (picker.isEmpty())
            continue;
        new HideWatch(b, [this, b, picker] {
            // An unchecked button has nothing to put away, except the mixer's, whose tool can be
            // on while this button is unchecked. With colorMixer at 2, hiding an unchecked "mixer"
            // button still goes on; an unchecked "wb" button returns here.
            if (!b->isChecked() && !(picker == QLatin1String("mixer") && document.pickers().colorMixer != 0))
                return;
            switchPickersOff(b);
        });
    }
}

// Ends the picking tools whose buttons lie in scope, or are scope itself. For each button it turns
// off the document's mode if that mode is on, then unchecks the button.
void Inspector::switchPickersOff(QWidget *scope)
{
    QList<QAbstractButton *> buttons = scope->findChildren<QAbstractButton *>();
    // findChildren() leaves out the widget it is called on, so a button passed as scope is added
    // by hand.
    if (auto *self = qobject_cast<QAbstractButton *>(scope))
        buttons.prepend(self);
    for (QAbstractButton *b : buttons) {
        const QString picker = b->property("picker").toString();
        if (picker.isEmpty())
            continue;
        const auto &p = document.pickers();
        if (picker == QLatin1String("wb") && p.whiteBalance)
            document.setPickingWhiteBalance(false);
        else if (picker == QLatin1String("print") && p.printNeutral)
            document.setPickingPrintNeutral(false);
        else if (picker == QLatin1String("skin") && p.skinTone)
            document.setPickingSkinTone(false);
        else if (picker == QLatin1String("mixer") && p.colorMixer != 0)
            document.setColorMixerPicking(0);
        // Follows the document call, so a handler of the button's toggled signal runs after the
        // mode was told to end.
        if (b->isCheckable() && b->isChecked())
            b->setChecked(false);
    }
}

// Makes the mask with this id the edited one, if the current recipe has it and it is no highlight
// layer. An empty value just clears the id. An id that is not found also ends with an empty
// editedMaskId, so a later call with the same id searches again instead of returning at the first
// test.
void Inspector::testMaskStep(const std::string &value)
{
    if (value == editedMaskId)
        return;
    editedMaskId = value;
    if (value.empty())
        return;
    for (const LocalMask &m : document.currentLook().recipe.masks)
        if (m.id == value && !m.isHighlightLayer()) {
            setEditedMask(value);
            return;
        }
    editedMaskId.clear();
}

// Gives the sections in layout order, from top to bottom, unlike createdSections, which keeps the
// order of creation. The mask header fails the cast, and the stretch has a null widget, so both
// are left out.
std::vector<Section *> Inspector::sections() const
{
    std::vector<Section *> out;
    QLayout *layout = container->layout();
    for (int i = 0; i < layout->count(); ++i)
        if (auto *s = qobject_cast<Section *>(layout->itemAt(i)->widget()))
            out.push_back(s);
    return out;
}

// Searches the container's children, not its layout. Returns null when no key matches, and the
// last match if several do.
Section *Inspector::sectionNamed(const QString &key) const
{
    Section *found = nullptr;
    for (QObject *child : container->children())
        if (auto *s = qobject_cast<Section *>(child); s && s->key() == key)
            found = s;
    return found;
}

Section *Inspector::addSection(const QString &title, const QString &note, bool open)
{
    auto *s = new Section(title, note, open, container);
    container->layout()->addWidget(s);
    return s;
}

// The first layout index a section may take: 0 before the mask header is made, and the place after
// it from then on.
int Inspector::sectionTop() const
{
    return maskHeader ? container->layout()->indexOf(maskHeader) + 1 : 0;
}

// The index counts after the section has been taken out. From header, A, B, C, stretch, moving A
// to 3 first leaves header, B, C, stretch and then puts A between C and the stretch. An index past
// the end is cut to the item count. The widget stays the container's child throughout.
void Inspector::moveSection(QWidget *section, int index)
{
    auto *layout = static_cast<QVBoxLayout *>(container->layout());
    layout->removeWidget(section);
    layout->insertWidget(std::min(index, layout->count()), section);
}
