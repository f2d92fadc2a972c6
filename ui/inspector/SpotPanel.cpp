// Build step 7: Spot Removal. Nothing here edits the recipe directly: every
// control calls a spot or dust operation of the Document, which keeps the
// tool's settings and opens the undo steps.
#include "ui/inspector/InspectorPanel.h"
#include "ui/inspector/MaskPieces.h"
#include "ui/inspector/RowPieces.h"
#include "ui/inspector/SpotList.h"

#include "document/Document.h"
#include "platform/AppSettings.h"
#include "ui/PanelParts.h"
#include "ui/ParamSlider.h"
#include "ui/Section.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/ai/ModelDialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// Only the index, mode, stroke and shown state go into the text. A change of radius or feather
// therefore leaves it equal, and refreshList() keeps the rows it has.
QString spotListSignature(int selected, const std::vector<Spot> &spots)
{
    QString text = QString::number(selected);
    // A path of more than one entry counts as a brush stroke, and one of none or one as a round
    // spot. spotRow() uses the same test for its wording, so the two must change together.
    for (const Spot &s : spots)
        text += QStringLiteral("|%1%2%3")
                    .arg(QString::fromStdString(s.mode))
                    .arg(s.path.size() > 1 ? 1 : 0)
                    .arg(s.on ? 1 : 0);
    return text;
}

namespace {

// The position of a mode in the Segmented control that buildTool() makes: Heal 0, Clone 1, Remove
// 2. Text that is neither "remove" nor "clone" gives 0, so the control has a valid segment to show
// even for an unknown mode.
int spotModeIndex(const std::string &mode)
{
    return mode == "remove" ? 2 : mode == "clone" ? 1 : 0;
}

// The wording for a row in the list. It falls back to Heal for other text, as spotModeIndex()
// does, so the row and the mode control agree about the same spot.
QString spotKindName(const std::string &mode)
{
    return mode == "remove"  ? QStringLiteral("Remove (AI)")
           : mode == "clone" ? QStringLiteral("Clone")
                             : QStringLiteral("Heal");
}

// The Spot Removal section: the tool, the list of spots and the dust search.
class SpotsPanel : public InspectorPanel {
public:
    using InspectorPanel::InspectorPanel;
    void build() override;

private:
    void buildTool(QVBoxLayout *layout);
    void buildOutlines(QVBoxLayout *layout);
    void buildList(QVBoxLayout *layout);
    void buildDust(QVBoxLayout *layout);
    void buildReview(QVBoxLayout *layout);
    void refreshList();
    QWidget *spotRow(const Spot &spot, int i, bool selected);
    void refreshReview();
    void refreshTool();

    // The widgets that the refreshers write to are kept as plain pointers, null until build() has
    // run. Controls that a single step can handle, such as the outlines choice, stay local to that
    // step and are captured by its lambdas instead.
    ToggleRow *tool = nullptr;
    Segmented *mode = nullptr;
    ParamSlider *size = nullptr;
    ParamSlider *feather = nullptr;
    LinkButton *deleteSpot = nullptr;
    QScrollArea *listArea = nullptr;
    QVBoxLayout *listLayout = nullptr;
    // The signature of the rows now in the list. It starts empty, while a real signature holds at
    // least the index, so the first refresh goes through and hides the list area when there are no
    // spots.
    QString listSignature;
    ParamSlider *sensitivity = nullptr;
    QPushButton *findDust = nullptr;
    // Takes the place of the Find Dust button while the found specks are looked over;
    // refreshReview() shows one or the other.
    QWidget *review = nullptr;
    QLabel *reviewNote = nullptr;
    QPushButton *accept = nullptr;
    QLabel *count = nullptr;
    LinkButton *clear = nullptr;
};

} // namespace

// The build steps add to one layout, so their order here is the order on screen. refreshTool()
// also writes to findDust, count and clear, which come from later steps than the tool, so its
// refresher is registered last, when all of them exist.
void SpotsPanel::build()
{
    Section *section =
        addSection(QStringLiteral("Spot Removal"),
                   QStringLiteral("Dust, specks and small things taken out of the picture."), true);
    QVBoxLayout *layout = section->contentLayout();
    buildTool(layout);
    buildOutlines(layout);
    buildList(layout);
    layout->addWidget(hairline());
    buildDust(layout);
    buildReview(layout);

    count = noteLabel(QString());
    count->setObjectName(QStringLiteral("spotCount"));
    layout->addWidget(count);
    clear = new LinkButton(QStringLiteral("Clear all spots"));
    connect(clear, &QPushButton::clicked, this, [this] { document.clearSpots(); });
    layout->addWidget(clear);
    refreshers.push_back([this] { refreshTool(); });
}

// The tool switch, its mode and the sizes of the spot chosen and the next.
void SpotsPanel::buildTool(QVBoxLayout *layout)
{
    tool = new ToggleRow(QStringLiteral("Spot tool (Q)"));
    tool->setToolTip(QStringLiteral(
        "With it on, a click on the picture mends a round spot there, and a drag brushes over a longer "
        "thing, a "
        "hair, a wire, a scratch, to mend all of it as one. Drag a spot or stroke to move it, drag its "
        "dashed "
        "outline to choose where it takes from, Alt-click it to take it away. Each is a layer in the list "
        "below. The spots are mended on the RAW's picture, before the film, so grain lies over them as over "
        "the rest."));
    // The document holds the state of the switch. refreshTool() reads it back from there, so a
    // change made elsewhere shows here as well.
    connect(tool, &ToggleRow::toggled, this, [this](bool on) { document.setSpotToolActive(on); });
    layout->addWidget(tool);

    mode = new Segmented({QStringLiteral("Heal"), QStringLiteral("Clone"), QStringLiteral("Remove (AI)")});
    mode->setToolTip(QStringLiteral(
        "Heal takes the texture from a place nearby and brings it to the spot's color and brightness, so it "
        "blends: for dust and specks. Clone copies the place as it is. Remove fills the spot in from what is "
        "round it with LaMa, an AI inpainting model, for larger things, with no source; paint the whole "
        "thing, "
        "as it fills only what the spot covers. Its model (208 MB) is downloaded the first time; it runs on "
        "the "
        "graphics card, a fraction of a second a spot once it has loaded (a few seconds, the first time), or "
        "on "
        "the processor, a second or two, where the card cannot. Sets the spot chosen, and the next."));
    // Turns the segment into the mode's text, the reverse of spotModeIndex(). Heal and Clone go
    // straight to the document, while Remove first needs its model.
    connect(mode, &Segmented::chosen, this, [this](int index) {
        std::string text = index == 1 ? "clone" : "heal";
        if (index == 2) {
            if (!aitools::ensureModel(QStringLiteral("remove"), &inspector, true)) {
                // The control has already moved to Remove, but setSpotMode() is not reached
                // without the model, so the control is put back by hand: to Clone if the document
                // holds that mode, otherwise to Heal.
                mode->setCurrent(document.spotModeNow() == "clone" ? 1 : 0);
                return;
            }
            text = "remove";
        }
        document.setSpotMode(text);
    });
    layout->addWidget(mode);

    size = new ParamSlider(QStringLiteral("Size"), 0.1, 10, 1.2, 1, QStringLiteral(" %"));
    size->setTip(QStringLiteral("The spot's radius, or the brush's, as a share of the picture's long side: "
                                "the spot chosen, and the next."));
    // The slider works in percent and the document in fractions of the long side, so 1.2 here is
    // passed on as 0.012. refreshTool() multiplies by 100 on the way back, and the two factors
    // must stay matched.
    connect(size, &ParamSlider::valueChanged, this, [this](double v) { document.setSpotRadius(v / 100); });
    layout->addWidget(size);
    feather = new ParamSlider(QStringLiteral("Feather"), 0, 100, 40, 0, QString());
    feather->setTip(QStringLiteral("How softly the mend blends into the picture round it."));
    // Also percent to fraction: the slider's 40 becomes 0.4.
    connect(feather, &ParamSlider::valueChanged, this,
            [this](double v) { document.setSpotFeather(v / 100); });
    layout->addWidget(feather);
    // A spot refused for what the picture's spots cost says so here.
    QLabel *limit = noteLabel(QString());
    limit->setObjectName(QStringLiteral("spotLimit"));
    limit->setStyleSheet(QStringLiteral("color: %1;").arg(theme::accentColor().name()));
    limit->hide();
    layout->addWidget(limit);
    // The text is copied whatever the refusal is about, and editLimitOf() alone decides whether
    // the label is seen. A refusal that concerns something other than spots stays hidden here.
    refreshers.push_back([this, limit] {
        limit->setText(document.editLimit());
        limit->setVisible(document.editLimitOf() == editrefusal::Of::Spots);
    });
    deleteSpot = new LinkButton(QStringLiteral("Delete this spot"));
    // The index is asked for at the click, not when the button is made, because the selection
    // changes while the button lives on. The rows in the list differ: each keeps its own fixed
    // index.
    connect(deleteSpot, &QPushButton::clicked, this,
            [this] { document.removeSpot(document.selectedSpotIndex()); });
    layout->addWidget(deleteSpot);
}

// Adds the row that chooses when outlines show. The control is not a member, since only the two
// lambdas below use it.
void SpotsPanel::buildOutlines(QVBoxLayout *layout)
{
    auto *outlinesRow = new QWidget;
    auto *outlinesLayout = new QHBoxLayout(outlinesRow);
    outlinesLayout->setContentsMargins(0, 2, 0, 2);
    outlinesLayout->setSpacing(8);
    auto *outlinesLabel = new QLabel(QStringLiteral("Outlines"));
    outlinesLabel->setFont(theme::bodyFont());
    outlinesLayout->addWidget(outlinesLabel);
    auto *outlines =
        new Segmented({QStringLiteral("Always"), QStringLiteral("Auto"), QStringLiteral("Never")});
    outlines->setToolTip(QStringLiteral(
        "When the spots' outlines show on the picture. Always; Auto, only while the pointer is over the "
        "picture; Never, so the picture can be seen as it will print, while a click still adds a spot "
        "(choose "
        "and delete spots in the list below). H hides and shows them, and [ and ] size the brush."));
    // The three words are what the document stores, and the refresher below maps them back. Both
    // must follow the order of the labels: Always 0, Auto 1, Never 2.
    connect(outlines, &Segmented::chosen, this, [this](int index) {
        document.setSpotOutlines(index == 2 ? "never" : index == 1 ? "auto" : "always");
    });
    outlinesLayout->addWidget(outlines, 1);
    layout->addWidget(outlinesRow);
    // A stored word that is neither "never" nor "auto" shows as Always.
    refreshers.push_back([this, outlines] {
        const std::string &when = document.spotOutlinesNow();
        outlines->setCurrent(when == "never" ? 2 : when == "auto" ? 1 : 0);
    });
}

// Sets up an empty scroll area only. The rows, the area's height and whether it is seen all come
// from refreshList().
void SpotsPanel::buildList(QVBoxLayout *layout)
{
    listArea = new QScrollArea;
    listArea->setObjectName(QStringLiteral("spotList"));
    // Lets the content widget follow the area's width. With the horizontal bar switched off, a row
    // wider than the area could not be scrolled to.
    listArea->setWidgetResizable(true);
    listArea->setFrameShape(QFrame::NoFrame);
    listArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listContent = new QWidget;
    QPalette pal = listContent->palette();
    pal.setColor(QPalette::Window, theme::panelColor());
    listContent->setPalette(pal);
    listContent->setAutoFillBackground(true);
    listLayout = new QVBoxLayout(listContent);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(1);
    listArea->setWidget(listContent);
    layout->addWidget(listArea);
    refreshers.push_back([this] { refreshList(); });
}

// Called on every refresh, so it compares signatures first and mostly does no widget work. A
// rebuild replaces all the rows rather than patching single ones.
void SpotsPanel::refreshList()
{
    const std::vector<Spot> &spots = document.currentLook().recipe.spots;
    const int selected = document.selectedSpotIndex();
    const QString now = spotListSignature(selected, spots);
    if (now == listSignature)
        return;
    listSignature = now;
    // The callbacks of a row hold the index it was made with. After a deletion the old rows would
    // act on the wrong spots, so none of them is reused.
    takeRowsOut(listLayout);
    int height = 0;
    // A guarded pointer, because the scroll further down runs later and another rebuild may have
    // deleted the row by then.
    QPointer<QWidget> selectedRow;
    for (int i = 0; i < int(spots.size()); ++i) {
        QWidget *row = spotRow(spots[std::size_t(i)], i, i == selected);
        listLayout->addWidget(row);
        // Only the first ten rows count towards the height; further ones are reached by scrolling.
        // With 12 rows that ask for 24 pixels each and a spacing of 1, the area becomes 10 x 25 =
        // 250 pixels high and two rows lie below its edge.
        if (i < 10)
            height += row->sizeHint().height() + listLayout->spacing();
        if (i == selected)
            selectedRow = row;
    }
    // Takes up spare height, so that the rows keep their own size and stay at the top.
    listLayout->addStretch(1);
    listArea->setFixedHeight(height);
    listArea->setVisible(!spots.empty());
    // New rows have no position until the layout has run, so the scroll waits for the next turn of
    // the event loop. With listArea as the timer's context, the call is dropped if the area is
    // destroyed first, and the inner test covers a row that has gone.
    if (selectedRow)
        QTimer::singleShot(0, listArea, [area = listArea, selectedRow] {
            if (selectedRow)
                area->ensureWidgetVisible(selectedRow, 0, 4);
        });
}

// One spot's row: shown or hidden, its number and kind, and its cross.
QWidget *SpotsPanel::spotRow(const Spot &spot, int i, bool selected)
{
    // The callbacks in this method capture i by value. That holds because an added or removed spot
    // changes the signature, which makes refreshList() build new rows with new indices.
    auto *row = new ItemRow(selected, [this, i] { document.selectSpot(i); });
    row->rowLayout()->setContentsMargins(6, 2, 4, 2);
    auto *line = new QHBoxLayout;
    line->setSpacing(6);
    auto *shown = new QCheckBox;
    // Set before the signal is connected, so that filling in the box does not call
    // setSpotEnabled() as if the user had clicked it.
    shown->setChecked(spot.on);
    shown->setToolTip(QStringLiteral("Shows or hides this spot's mend."));
    connect(shown, &QCheckBox::toggled, this, [this, i](bool on) { document.setSpotEnabled(i, on); });
    line->addWidget(shown);
    // The number counts from 1 for the reader, while the callbacks use the index from 0: the spot
    // at index 0 reads "1   Heal spot".
    auto *label =
        new QLabel(QStringLiteral("%1   %2 %3")
                       .arg(i + 1)
                       .arg(spotKindName(spot.mode))
                       .arg(spot.path.size() > 1 ? QStringLiteral("brush") : QStringLiteral("spot")));
    QFont f = theme::bodyFont();
    f.setWeight(selected ? QFont::DemiBold : QFont::Normal);
    label->setFont(f);
    // A hidden spot stays in the list with faint text, so it can be switched on again from its own
    // row.
    if (!spot.on)
        label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::faintTextColor().name()));
    line->addWidget(label);
    line->addStretch(1);
    QAbstractButton *cross = crossButton(QStringLiteral("Delete this spot."));
    connect(cross, &QAbstractButton::clicked, this, [this, i] { document.removeSpot(i); });
    line->addWidget(cross);
    row->rowLayout()->addLayout(line);
    return row;
}

// The dust view and search.
void SpotsPanel::buildDust(QVBoxLayout *layout)
{
    auto *dustView = new ToggleRow(QStringLiteral("Visualize dust"));
    dustView->setToolTip(QStringLiteral("Shows the picture in black and white as a map of what stands out of "
                                        "its surroundings: a sensor's dust "
                                        "and a scan's specks show as white dots and rings, plainest on a "
                                        "sky. Dust sensitivity sets how faint a "
                                        "thing shows. It is only a view: nothing in the picture changes."));
    connect(dustView, &ToggleRow::toggled, this, [this](bool on) { document.setDustView(on); });
    layout->addWidget(dustView);
    // Keeps the switch in step when the document turns the dust view on or off by another way.
    refreshers.push_back([this, dustView] { dustView->setChecked(document.dustViewOn()); });

    sensitivity = new ParamSlider(QStringLiteral("Dust sensitivity"), 0, 100, 50, 0, QString());
    // The last sensitivity used comes back from the settings, 50 if none was stored, and is
    // clamped because the stored number may lie outside the slider: 250 becomes 100. It is set
    // before valueChanged is connected, so restoring it neither writes the setting again nor
    // starts a search.
    sensitivity->setValue(
        std::clamp(appSettings()->value(QStringLiteral("dustSensitivity"), 50).toDouble(), 0.0, 100.0));
    sensitivity->setTip(QStringLiteral("How faint a speck Find Dust takes for dust: left, only the plainest "
                                       "specks; right, the faintest, and "
                                       "small real details with them. While you look over what it found, "
                                       "moving it finds them again at once."));
    // Holds the search back while the slider moves. Each start() begins the 180 ms again, so a
    // drag leads to one search once the value has rested that long, not to one for every step.
    auto *searchAgain = new QTimer(this);
    searchAgain->setSingleShot(true);
    searchAgain->setInterval(180);
    // Asks again whether the found specks are still shown, since they may have been accepted or
    // cancelled during the wait. Without the test, a new search would start after the user had
    // finished.
    connect(searchAgain, &QTimer::timeout, this, [this] {
        if (document.dustCandidatesShown())
            document.detectDust(sensitivity->value());
    });
    connect(sensitivity, &ParamSlider::valueChanged, this, [this, searchAgain](double v) {
        // Stored before changed() is emitted below, so that a listener that reads the setting
        // finds the new value.
        appSettings()->setValue(QStringLiteral("dustSensitivity"), v);
        if (document.dustCandidatesShown())
            searchAgain->start();
        // The sensitivity goes to the settings and not through a document call, so nothing else
        // here would announce it. The signal is emitted by hand to have the dust view follow the
        // slider.
        if (document.dustViewOn())
            emit document.changed();
    });
    layout->addWidget(sensitivity);

    findDust = new QPushButton(QStringLiteral("Find Dust"));
    findDust->setToolTip(QStringLiteral(
        "Finds the small specks a scan or a sensor carries, dark or light, round and on their own, and heals "
        "each as a spot you can move or take away. Best on scans and skies; check small details such as eyes "
        "after."));
    // Only looks for specks. Healing waits for acceptDust(), behind the button that buildReview()
    // makes.
    connect(findDust, &QPushButton::clicked, this, [this] { document.detectDust(sensitivity->value()); });
    layout->addWidget(findDust);
}

// What the dust search found, to heal or cancel.
void SpotsPanel::buildReview(QVBoxLayout *layout)
{
    review = new QWidget;
    review->setObjectName(QStringLiteral("dustReview"));
    auto *reviewLayout = new QVBoxLayout(review);
    reviewLayout->setContentsMargins(0, 0, 0, 0);
    reviewLayout->setSpacing(5);
    reviewNote = noteLabel(QString());
    reviewLayout->addWidget(reviewNote);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // Has no text yet: refreshReview() writes the count into it and disables it when there is
    // nothing to heal.
    accept = new QPushButton;
    accept->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #181818; border: none; border-radius: "
                       "5px; padding: 5px 12px; font-weight: 600; }QPushButton:disabled { "
                       "background: #444; color: #888; }")
            .arg(theme::accentColor().name()));
    connect(accept, &QPushButton::clicked, this, [this] { document.acceptDust(); });
    buttons->addWidget(accept, 1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(cancel, &QPushButton::clicked, this, [this] { document.discardDustCandidates(); });
    buttons->addWidget(cancel);
    reviewLayout->addLayout(buttons);
    layout->addWidget(review);
    refreshers.push_back([this] { refreshReview(); });
}

// Covers the states of a dust search: not under review, still searching, specks found and none
// found.
void SpotsPanel::refreshReview()
{
    const bool shown = document.dustCandidatesShown();
    review->setVisible(shown);
    findDust->setVisible(!shown);
    // The note and the button keep their old text while hidden. This does no harm, as both are
    // written again before the review is next shown.
    if (!shown)
        return;
    const auto &dust = document.dust();
    const int n = int(dust.spots.size());
    // Tested before the count, so that whatever the list holds during a search is not announced as
    // its result.
    if (dust.searching)
        reviewNote->setText(QStringLiteral("Looking for specks…"));
    else if (n > 0)
        reviewNote->setText(
            QStringLiteral("%1 speck%2 ringed in red on the picture. Nothing is healed yet. Move "
                           "Dust sensitivity to find more or fewer, and click a ring to leave "
                           "that one out.")
                .arg(n)
                .arg(n == 1 ? QString() : QStringLiteral("s")));
    else
        reviewNote->setText(QStringLiteral(
            "None found at this sensitivity. Move Dust sensitivity right to find fainter ones."));
    accept->setText(n == 1 ? QStringLiteral("Heal 1 speck") : QStringLiteral("Heal %1 specks").arg(n));
    // Stays off during a search as well, even if the list already holds specks, so that an
    // unfinished result cannot be accepted.
    accept->setEnabled(n >= 1 && !dust.searching);
}

// Brings the controls into line with the document. With a spot selected they show that spot's
// values, otherwise the settings kept for the next one.
void SpotsPanel::refreshTool()
{
    tool->setChecked(document.spotToolOn());
    const std::vector<Spot> &spots = document.currentLook().recipe.spots;
    const int selected = document.selectedSpotIndex();
    // The index is checked against both ends of the list before use, as it may be negative when
    // nothing is selected.
    const bool valid = selected >= 0 && selected < int(spots.size());
    // Points into the document's own vector, so it is good only within this call and must not be
    // kept.
    const Spot *spot = valid ? &spots[std::size_t(selected)] : nullptr;
    mode->setCurrent(spotModeIndex(spot ? spot->mode : document.spotModeNow()));
    // Fraction to percent, the reverse of what the slider's handler does: a radius of 0.012 shows
    // as 1.2.
    size->setValue((spot ? spot->radius : document.spotRadiusNow()) * 100);
    feather->setValue((spot ? spot->feather : document.spotFeatherNow()) * 100);
    deleteSpot->setVisible(selected >= 0);
    count->setText(spots.empty() ? QStringLiteral("No spots.")
                                 : QStringLiteral("%1 spot%2.")
                                       .arg(spots.size())
                                       .arg(spots.size() == 1 ? QString() : QStringLiteral("s")));
    clear->setVisible(!spots.empty());
    const auto &shown = document.shown();
    // A search needs a picture with some area. The pointer is tested first, because nothing may be
    // loaded yet.
    findDust->setEnabled(shown && shown->loaded.width > 0 && shown->loaded.height > 0);
}

// The panel is made on the heap because its signal handlers and refreshers capture it and run long
// after this function has returned.
void Inspector::buildSpots()
{
    (new SpotsPanel(*this))->build();
}
