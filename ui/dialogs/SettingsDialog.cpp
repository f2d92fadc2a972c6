/*
 * Builds the Settings dialog: one scrolling page of grouped rows whose controls start from the
 * present state and pass a change on as it is made, so closing has nothing to confirm. Values come
 * from the owners' getters, the document or the stored settings, and changes go back the same
 * ways. Small helpers make headings and rows; the constructor adds the groups in page order and
 * leaves storage and folders to two methods. A new cache folder is only scheduled, for the next
 * start. The entry function either runs the dialog or saves pictures of it.
 */
#include "ui/dialogs/SettingsDialog.h"

#include "document/Document.h"
#include "engine/model/GpuEdits.h"
#include "io/QuickPreviewLimit.h"
#include "library/ThumbnailCache.h"
#include "net/UpdateSource.h"
#include "platform/AppSettings.h"
#include "platform/DataFolderMove.h"
#include "platform/Folders.h"
#include "platform/GpuClass.h"
#include "platform/Jobs.h"
#include "shaders/graph/DeviceChoice.h"
#include "ui/Choice.h"
#include "ui/OpenOrSay.h"
#include "ui/PanelParts.h"
#include "ui/Switch.h"
#include "ui/Theme.h"
#include "ui/WheelGuard.h"
#include "ui/ai/ModelDialogs.h"
#include "ui/dialogs/SettingsStorage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The color is written into the style sheet when the note is made, so a note keeps the color it
// started with. It does not wrap by itself: callers with a long text turn word wrap on.
QLabel *faintNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(theme::smallFont());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::faintTextColor().name()));
    return label;
}

// Gives back the widget and, through the second argument, its layout, since callers need both: the
// widget goes into the page, the layout takes the controls. Without margins the line's ends stand
// flush with the other rows.
QWidget *zeroMarginLine(QWidget *parent, QHBoxLayout **layout)
{
    auto *line = new QWidget(parent);
    *layout = new QHBoxLayout(line);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    return line;
}

// The owner's getter wins, as it knows the state in use; the stored setting stands in only where
// no getter was given, and the fallback where nothing is stored either. For the surround, no
// getter and no "canvasBackground" entry gives 0, the segment Dark.
template <class T> T stateOf(const std::function<T()> &getter, const QString &key, T fallback)
{
    if (getter)
        return getter();
    return appSettings()->value(key, fallback).template value<T>();
}

// An owner may leave any of its callbacks empty, and calling an empty std::function throws, so the
// callbacks are called through here. The argument types are deduced from the function and from the
// arguments and must come out the same: a void(bool) setter takes `id == 1`, not the int id.
template <class... A> void callIfGiven(const std::function<void(A...)> &f, A... args)
{
    if (f)
        f(args...);
}

bool storedFlag(const char *key, bool fallback)
{
    return appSettings()->value(QLatin1String(key), fallback).toBool();
}

// The returned function keeps the pointer, not a copy of the text, so the key has to outlive the
// dialog's connections. The string literals passed here do.
std::function<void(bool)> storeFlag(const char *key)
{
    return [key](bool on) { appSettings()->setValue(QLatin1String(key), on); };
}

QString nativeFolder(const QString &folder)
{
    return QDir::toNativeSeparators(folder);
}

// A plain list that may be narrower than its longest entry, as the page's
// lists of choices are: the page keeps to the dialog's width.
QComboBox *plainList(const QStringList &entries)
{
    auto *list = new QComboBox;
    list->addItems(entries);
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The list asks for room for about twelve characters, however long its entries are; the
    // stretch in its row then gives it the width that is left.
    list->setMinimumContentsLength(12);
    return list;
}

// Five segments and a row label are wider than the page: the segments give
// up some of their padding rather than the page scrolling sideways. The
// narrower padding and the least width go together: a button held to its
// text's width with the full padding cut its text short.
void tighten(Segmented *segmented)
{
    // The numbers add up to 2 * (2 + 1) + 2 = 8 pixels beyond the text, so a label 60 pixels wide
    // gets a button of at least 68. The padding here feeds both the style rule and the least
    // width; changing it in one place only would cut the text or waste the room again.
    constexpr int padding = 2, border = 1, slack = 2;
    for (QAbstractButton *button : segmented->group->buttons()) {
        // The rule is added behind the button's own style sheet, so the rest of its look stays and
        // the later padding wins over an earlier one of equal weight.
        button->setStyleSheet(
            button->styleSheet() +
            QStringLiteral("QPushButton { padding-left: %1px; padding-right: %1px; }").arg(padding));
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) +
                                2 * (padding + border) + slack);
    }
}

QString gigabytes(int mb)
{
    // Counts 1000 MB to the GB and drops any remainder, which suits the round sizes in the list:
    // 250 gives "250 MB", 2000 gives "2 GB".
    return mb < 1000 ? QStringLiteral("%1 MB").arg(mb) : QStringLiteral("%1 GB").arg(mb / 1000);
}

} // namespace

void settingsGroupHeading(QVBoxLayout *page, const QString &title)
{
    // Only a heading with something above it gets the extra gap; the first one starts at the top
    // of the page.
    if (page->count() > 0)
        page->addSpacing(8);
    auto *heading = new QLabel(title);
    QFont font = theme::bodyFont();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    page->addWidget(heading);
}

// Puts the name and its control side by side and gives the row to the page, which takes ownership
// of it through its layout. The help text hangs on the name only, so a control can carry a tool
// tip of its own, as the cache folder's button does.
QWidget *settingsRow(QVBoxLayout *page, const QString &label, QWidget *control, const QString &help)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *name = new QLabel(label, row);
    name->setFont(theme::bodyFont());
    // A common least width lines the controls up in one column as long as the names fit into it.
    // The control alone has a stretch, so it takes the width that is left.
    name->setMinimumWidth(150);
    if (!help.isEmpty())
        name->setToolTip(help);
    layout->addWidget(name, 0);
    layout->addWidget(control, 1);
    page->addWidget(row);
    return row;
}

ToggleRow *settingsToggleRow(QObject *context, QVBoxLayout *page, const QString &label, bool on,
                             const std::function<void(bool)> &setter)
{
    auto *row = new ToggleRow(label);
    // The state is set before the connection is made, so showing the present value cannot reach
    // the setter and write it back as if the user had chosen it. The controls built in the
    // constructor keep the same order.
    row->setChecked(on);
    // The context ends the connection when it is destroyed, which matters for setters that capture
    // the dialog. The setter is copied into the lambda, so a temporary passed by the caller is
    // fine, and an empty one is skipped.
    QObject::connect(row, &ToggleRow::toggled, context, [setter](bool value) {
        if (setter)
            setter(value);
    });
    page->addWidget(row);
    return row;
}

SettingsDialog::SettingsDialog(const SettingsOwners &owners, QWidget *parent)
    : QDialog(parent), owners_(owners)
{
    // The document is used without a check, here and in the lambdas below, so the owners must name
    // one and it has to outlive the dialog.
    Document &document = *owners_.document;
    // The cache folder is asked for through this member and not by a direct call to the file
    // dialog, so another way of choosing can be put in its place without touching
    // changeCacheFolder(). An empty answer means the choice was cancelled.
    chooseFolder = [](QWidget *p, const QString &caption, const QString &start) {
        return QFileDialog::getExistingDirectory(p, caption, start, QFileDialog::ShowDirsOnly);
    };
    setWindowTitle(QStringLiteral("Settings"));
    auto *outer = new QVBoxLayout(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *pageWidget = new QWidget(scroll);
    auto *page = new QVBoxLayout(pageWidget);
    page->setContentsMargins(4, 4, 12, 4);
    page->setSpacing(8);
    scroll->setWidget(pageWidget);
    outer->addWidget(scroll, 1);

    // General
    settingsGroupHeading(page, QStringLiteral("General"));
    // The position of a segment is the value itself: 0, 1 and 2 go to the setter and are read back
    // from the setting. Reordering the names would give stored numbers another meaning.
    surround = new Segmented({"Dark", "Gray", "White"});
    surround->setCurrent(stateOf<int>(owners_.surround, QStringLiteral("canvasBackground"), 0));
    connect(surround, &Segmented::chosen, this, [this](int id) { callIfGiven(owners_.setSurround, id); });
    settingsRow(
        page, QStringLiteral("Surround"), surround,
        QStringLiteral("The color round the picture, as a print is judged against it (Ctrl+B cycles)."));
    vocabulary = new Segmented({QStringLiteral("Photographic"), QStringLiteral("Darkroom")});
    // Without a getter only the exact stored text "Darkroom" selects the second segment; a missing
    // or different entry shows Photographic. The setter takes a bool, true for Darkroom, so the
    // segment's id is turned into one.
    const bool darkroom = owners_.darkroom ? owners_.darkroom()
                                           : appSettings()->value(QStringLiteral("vocabulary")).toString() ==
                                                 QLatin1String("Darkroom");
    vocabulary->setCurrent(darkroom ? 1 : 0);
    connect(vocabulary, &Segmented::chosen, this,
            [this](int id) { callIfGiven(owners_.setVocabulary, id == 1); });
    settingsRow(
        page, QStringLiteral("Control names"), vocabulary,
        QStringLiteral("Photographic: the names photo editors use. Darkroom: the darkroom's names for them. "
                       "Also in the Output panel."));
    solo = settingsToggleRow(this, page, QStringLiteral("Solo mode: one panel open at a time"),
                             stateOf<bool>(owners_.solo, QStringLiteral("soloSections"), false),
                             [this](bool on) { callIfGiven(owners_.setSolo, on); });
    fullQualityNote =
        settingsToggleRow(this, page, QStringLiteral("Show “Loading full quality” when zoomed in"),
                          storedFlag("showFullQualityNote", false), [this](bool on) {
                              // Stored before the repaint is asked for, so a canvas that looks the
                              // setting up while drawing finds the new value.
                              appSettings()->setValue(QStringLiteral("showFullQualityNote"), on);
                              callIfGiven(owners_.repaintCanvas);
                          });
    fullQualityNote->setToolTip(
        QStringLiteral("The note and its spinner over the picture while the sharp version "
                       "of a zoomed in picture is made. Off, the picture just sharpens "
                       "when it is ready."));

    // New pictures
    settingsGroupHeading(page, QStringLiteral("New pictures"));
    openAs = new Segmented({"RAW", "Lab"});
    // Mode 1 is the plain RAW and belongs to segment 0; every other mode shows as Lab. The way
    // back is a bool that is true for segment 1, so the numbers of the mode and of the segments
    // must not be mixed up.
    openAs->setCurrent(document.newPicturesModeNow() == 1 ? 0 : 1);
    connect(openAs, &Segmented::chosen, this,
            [&document](int id) { document.setNewPicturesFilmEdit(id == 1); });
    settingsRow(
        page, QStringLiteral("Open as"), openAs,
        QStringLiteral("How pictures you have not edited yet open: the plain RAW, or in the lab with a "
                       "film. Also the toolbar's RAW / Lab."));
    filmFormat = new Segmented({"35 mm", "120"});
    // The format travels as text, not as a position: only "120" selects the second segment, and
    // anything else shows as 35 mm. The setter is given the same two spellings.
    filmFormat->setCurrent(document.newPicturesFilmFormatNow() == "120" ? 1 : 0);
    connect(filmFormat, &Segmented::chosen, this,
            [&document](int id) { document.setNewPicturesFilmFormat(id == 1 ? "120" : "35 mm"); });
    settingsRow(page, QStringLiteral("Film format"), filmFormat,
                QStringLiteral("The frame new pictures start on, which sets the size of grain, scatter and "
                               "halation. Also in Presets › New Pictures Open With."));
    fujiLook = settingsToggleRow(
        this, page, QStringLiteral("Fujifilm RAWs open with the camera's film simulation"),
        document.fujiCameraLookOn(), [&document](bool on) { document.setFujiCameraLook(on); });
    fujiLook->setToolTip(
        QStringLiteral("On, a Fujifilm RAW you have not edited yet opens in RAW Edit looking as the camera "
                       "made it with its film "
                       "simulation (Classic Chrome, Velvia, Eterna, ...): Tessin V3 learns that look from "
                       "the JPEG the camera "
                       "rendered into the file, with all of the RAW's range still there to edit. Off, it "
                       "opens as every other "
                       "RAW does. The Profile panel shows which simulation the camera was set to."));
    auto *labButton = new QPushButton(QStringLiteral("Choose a Film and Paper…"));
    labButton->setToolTip(QStringLiteral("The film and paper every new picture opens with in the lab."));
    connect(labButton, &QPushButton::clicked, this, [this] { callIfGiven(owners_.newPicturesDialog); });
    settingsRow(page, QStringLiteral("Lab starts with"), labButton, QString());
    QLabel *labNote = faintNote(
        QStringLiteral("Or the last picture's film, or a preset: Presets › New Pictures Open With."),
        pageWidget);
    labNote->setWordWrap(true);
    page->addWidget(labNote);

    // Processing
    settingsGroupHeading(page, QStringLiteral("Processing"));
    processing = new Segmented({"GPU", "CPU"});
    // Without a GPU to compute on every edit runs on the processor whatever
    // the setting says: the choice shows that, and the stored setting stays
    // for a machine that has one.
    const bool gpuHere = compute::preferredRoad() == compute::Road::Gpu;
    processing->setCurrent(gpuHere && gpuEditsEnabled() ? 0 : 1);
    // Segment 0 is the GPU. It is switched off but stays visible, so the row can still explain by
    // its tool tip and the note below why it cannot be chosen.
    if (!gpuHere)
        processing->group->button(0)->setEnabled(false);
    connect(processing, &Segmented::chosen, this, [](int id) {
        // Two steps: the call hands the choice to the edits, the next line writes it into the
        // stored settings. Both take true for segment 0, the GPU.
        setGpuEdits(id == 0);
        appSettings()->setValue(QStringLiteral("gpuEdits"), id == 0);
    });
    settingsRow(
        page, QStringLiteral("Process images with"), processing,
        QStringLiteral("GPU: the graphics card does the work where it can, so sliders answer faster "
                       "(dragging Highlights or Shadows is about twice as fast). CPU: the processor's "
                       "cores do it all. Either way the picture you let go on and your exports are the "
                       "same."));
    if (!gpuHere) {
        const QString why = QStringLiteral("This computer has no GPU the app can compute on: the processor's "
                                           "cores do all the work.");
        processing->group->button(0)->setToolTip(why);
        QLabel *note = faintNote(why, pageWidget);
        // The name lets the note be found among the dialog's children; it exists only where there
        // is no GPU to compute on.
        note->setObjectName(QStringLiteral("noGpuNote"));
        note->setWordWrap(true);
        page->addWidget(note);
    }

    addStorageRows(page);

    // Viewing
    settingsGroupHeading(page, QStringLiteral("Viewing"));
    previewSize = new Choice(QString());
    // The value 0 stands for Automatic, and the label shows what that comes to on this computer.
    // The other entries carry their size in pixels as the value, so the handler passes on a number
    // without reading the label.
    previewSize->addItem(QStringLiteral("Automatic (%1 px)").arg(defaultPreviewSize()), 0);
    for (int size : Document::previewSizeChoices())
        previewSize->addItem(QStringLiteral("%1 px").arg(size), size);
    previewSize->setValue(document.chosenPreviewSize());
    connect(previewSize, &Choice::chosen, this,
            [&document](const QVariant &value) { document.setPreviewSize(value.toInt(), true); });
    settingsRow(
        page, QStringLiteral("Preview size"), previewSize,
        QStringLiteral("The preview's long side: larger is sharper on screen and slower to redraw. "
                       "Automatic picks %1 px for this computer (%2) and screen, so sliders stay smooth on "
                       "slower graphics. Export is always full size. Also in the Output panel.")
            .arg(defaultPreviewSize())
            .arg(gpuDescription()));
    fullQualityZoom = settingsToggleRow(this, page, QStringLiteral("Full quality when zoomed"),
                                        document.fullQualityZoomOn(),
                                        [&document](bool on) { document.setFullQualityZoom(on); });
    clipping =
        settingsToggleRow(this, page, QStringLiteral("Clipping warnings (J)"), document.showClippingOn(),
                          [&document](bool on) { document.setShowClipping(on); });
    // The document keeps the opposite, whether the lines are hidden, so the value is turned round
    // both when it is read and when it is set. Dropping one of the two would make the switch show
    // the reverse of what it does.
    maskLines = settingsToggleRow(this, page, QStringLiteral("Show mask lines"), !document.maskLinesHidden(),
                                  [&document](bool on) { document.setHideMaskLines(!on); });
    maskOverlay =
        settingsToggleRow(this, page, QStringLiteral("Show the selected mask in red (O)"),
                          document.maskOverlayOn(), [&document](bool on) { document.setMaskOverlay(on); });
    spotOutlines = new Segmented({"Always", "Auto", "Never"});
    const std::string &outlines = document.spotOutlinesNow();
    // Always is the fallback for any text other than "never" and "auto". The positions have to
    // match both the segment names above and the table in the handler.
    spotOutlines->setCurrent(outlines == "never" ? 2 : outlines == "auto" ? 1 : 0);
    connect(spotOutlines, &Segmented::chosen, this, [&document](int id) {
        static const char *modes[] = {"always", "auto", "never"};
        // The clamp keeps the index inside the three texts whatever id arrives: -1 would give
        // "always", 5 would give "never".
        document.setSpotOutlines(modes[std::clamp(id, 0, 2)]);
    });
    settingsRow(page, QStringLiteral("Spot outlines"), spotOutlines,
                QStringLiteral("When the spot removal outlines show (H hides and shows them)."));
    // The tours' own keys, read and written where the tours read them.
    settingsToggleRow(this, page, QStringLiteral("Show the features overview when Halvex starts"),
                      storedFlag("features/atStart", true), storeFlag("features/atStart"));
    settingsToggleRow(this, page, QStringLiteral("Show new features after an update"),
                      storedFlag("features/newAfterUpdate", true), storeFlag("features/newAfterUpdate"));
    settingsToggleRow(this, page, QStringLiteral("Show the walkthrough when Halvex starts"),
                      storedFlag("walkthrough/atStart", true), storeFlag("walkthrough/atStart"));

    // Filmstrip and ratings
    settingsGroupHeading(page, QStringLiteral("Filmstrip and ratings"));
    kind = new Segmented({"All", "RAW", "JPEG"});
    kind->setCurrent(stateOf<int>(owners_.filmstripKind, QStringLiteral("filmstripKind"), 0));
    connect(kind, &Segmented::chosen, this, [this](int id) { callIfGiven(owners_.setFilmstripKind, id); });
    settingsRow(page, QStringLiteral("Show"), kind, QString());
    order = new Segmented({"Name", "Edited first", "Unedited first", "Oldest", "Newest"});
    // Called once the segments exist with their names, as the least widths are measured from the
    // button texts. This is the one row with five segments.
    tighten(order);
    // As with the surround, the position is the value: the owner's getter, its setter and the
    // stored "filmstripOrder" count the five names from 0 in this order, so a new one belongs at
    // the end.
    order->setCurrent(stateOf<int>(owners_.filmstripOrder, QStringLiteral("filmstripOrder"), 0));
    connect(order, &Segmented::chosen, this, [this](int id) { callIfGiven(owners_.setFilmstripOrder, id); });
    settingsRow(page, QStringLiteral("Sort"), order, QString());
    subfolders = settingsToggleRow(
        this, page, QStringLiteral("Include subfolders"),
        stateOf<bool>(owners_.filmstripSubfolders, QStringLiteral("filmstripSubfolders"), true),
        [this](bool on) { callIfGiven(owners_.setFilmstripSubfolders, on); });
    ratingsRefresh = plainList({"When I come back to Halvex", "Every 5 minutes", "Every 10 minutes",
                                "Every 30 minutes", "Only when I ask (F5)"});
    // The stored number is a position in the list, so the order of the entries is part of the
    // setting. The clamp brings a number outside it to the nearest end: 9 selects the last entry,
    // F5 only.
    ratingsRefresh->setCurrentIndex(
        std::clamp(appSettings()->value(QStringLiteral("ratingsRefresh"), 0).toInt(), 0, 4));
    // The activated signal comes from the user's choice and not from setCurrentIndex, even when
    // the same entry is picked again. The setting is written before the owner is told, so applying
    // it can read the new value.
    connect(ratingsRefresh, &QComboBox::activated, this, [this](int index) {
        appSettings()->setValue(QStringLiteral("ratingsRefresh"), index);
        callIfGiven(owners_.applyRatingsRefresh);
    });
    settingsRow(
        page, QStringLiteral("Read ratings again"), ratingsRefresh,
        QStringLiteral("When the stars and labels are read from the files again, as ORVIK saves them. "
                       "F5, or the round arrow on the filmstrip, reads them whenever you like."));

    // Updates
    settingsGroupHeading(page, QStringLiteral("Updates"));
    settingsToggleRow(this, page, QStringLiteral("Check for updates automatically"),
                      updater::automaticChecks(), [](bool on) { updater::setAutomaticChecks(on); });
    updateSource =
        plainList({"Corvane Studio: downloads and installs", "Corvane Studio shop: opens the page"});
    // There are two sources, and the position is what goes to the updater when one is picked: 0
    // for the download, 1 for the shop page. The entries have to stay in this order.
    updateSource->setCurrentIndex(updater::feedSource() ? 1 : 0);
    connect(updateSource, &QComboBox::activated, this, [](int index) { updater::setFeedSource(index); });
    settingsRow(
        page, QStringLiteral("Get updates from"), updateSource,
        QStringLiteral("The first downloads the new version, checks it and installs it. The shop opens "
                       "the Halvex page, where you download it yourself."));
    auto *checkNow = new QPushButton(QStringLiteral("Check Now"));
    connect(checkNow, &QPushButton::clicked, this, [this] { callIfGiven(owners_.checkForUpdates); });
    settingsRow(
        page, QStringLiteral("Updates"), checkNow,
        QStringLiteral("Each time Halvex opens, it asks Corvane Studio's update service whether a new "
                       "version is out, and if one is, shows what is new and asks before updating. Only "
                       "the app's name and version are sent."));

    addFolderButtons(page);
    // Takes up spare height when the dialog is taller than the page, so the rows stay together at
    // the top instead of spreading out.
    page->addStretch(1);

    auto *footer = new QHBoxLayout;
    footer->addWidget(faintNote(QStringLiteral("Changes take effect at once."), this));
    footer->addStretch();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so it arrives as rejected, not as accepted. Rejecting
    // undoes nothing here, as each control has already passed its change on.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    footer->addWidget(buttons);
    outer->addLayout(footer);
    resize(520, 640);
    // The wheel scrolls the page; it changes a list only after a click into it.
    wheelguard::guardChildren(this);
}

void SettingsDialog::addStorageRows(QVBoxLayout *page)
{
    settingsGroupHeading(page, QStringLiteral("Storage"));
    auto *change = new QPushButton(QStringLiteral("Change…"));
    change->setToolTip(QStringLiteral("Choose another folder for the cache, on another drive if you like."));
    connect(change, &QPushButton::clicked, this, [this] { changeCacheFolder(); });
    settingsRow(
        page, QStringLiteral("Cache folder"), change,
        QStringLiteral("Where Halvex keeps what it can always make again: the thumbnails, the pictures "
                       "kept so pictures you have seen open at once (up to 1 GB), and the AI models you "
                       "download. It can grow to a few GB, so another drive is fine: make a folder of its "
                       "own for it there (for example D:\\Halvex Cache) rather than choosing the drive "
                       "itself. Your pictures, edits and presets stay where they are."));
    // A folder chosen earlier but not yet in use is kept under this key. While it is there the
    // line shows that folder and says that it counts from the next start; otherwise it shows the
    // folder in use now.
    const QString pending = appSettings()->value(QStringLiteral("dataFolderPending"), QString()).toString();
    cacheFolderLine = new QLabel;
    cacheFolderLine->setFont(theme::smallFont());
    cacheFolderLine->setWordWrap(true);
    // Lets the user select the path with the mouse and copy it.
    cacheFolderLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cacheFolderLine->setText(pending.isEmpty()
                                 ? nativeFolder(cacheFolder())
                                 : nativeFolder(pending) + QStringLiteral("  (from the next start)"));
    page->addWidget(cacheFolderLine);

    quickPreviewLimit = new Choice(QString());
    quickPreviewLimit->addItem(QStringLiteral("No limit"), 0);
    // The values are megabytes and the labels gigabytes, 1000 to one: 5000 reads "5 GB". The value
    // 0 above means that there is no limit.
    for (int mb : {1000, 2000, 5000, 10000, 20000, 50000})
        quickPreviewLimit->addItem(QStringLiteral("%1 GB").arg(mb / 1000), mb);
    quickPreviewLimit->setValue(quickPreviewLimitMB());
    connect(quickPreviewLimit, &Choice::chosen, this, [](const QVariant &value) {
        // The limit is set before the pruning starts, so the job works with the new one and a
        // lower limit frees space now. The pruning is handed to a job because deleting many files
        // could hold up the dialog.
        setQuickPreviewLimitMB(value.toInt());
        jobs::start([] { pruneQuickPreviews(); });
    });
    settingsRow(
        page, QStringLiteral("Quick previews"), quickPreviewLimit,
        QStringLiteral("RAW Edit opens a picture you have opened before from its quick preview, its RAW "
                       "already read and developed, in about a tenth of a second instead of one or two. "
                       "About 4 to 5 MB each (5 GB holds about a thousand). Made as pictures are opened, "
                       "or for a whole folder or the pictures chosen: right-click, Build Quick Previews. "
                       "The least lately used go past the limit. Zooming to full size and exports always "
                       "read the RAW."));
    QHBoxLayout *line = nullptr;
    // Made without a parent; adding it to the page further down gives it one. The label and the
    // button are created as its children at once.
    QWidget *quickLine = zeroMarginLine(nullptr, &line);
    quickPreviewSize = faintNote(QStringLiteral("Measuring…"), quickLine);
    line->addWidget(quickPreviewSize, 1);
    showQuickPreviewSize(quickPreviewSize);
    auto *clearQuick = new QPushButton(QStringLiteral("Clear Quick Previews"), quickLine);
    line->addWidget(clearQuick);
    page->addWidget(quickLine);
    connect(clearQuick, &QPushButton::clicked, this, [this] {
        if (QMessageBox::question(
                this, QStringLiteral("Clear Quick Previews"),
                QStringLiteral("Delete all quick previews? They are made again as pictures are "
                               "opened. Your pictures and edits are not touched."),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        quickPreviewSize->setText(QStringLiteral("Clearing…"));
        jobs::start([] { removeQuickPreviews(); });
        // Passing the dialog as context drops the pending call if the dialog is destroyed within
        // the half second; the lambda would otherwise use a label that is gone.
        QTimer::singleShot(500, this, [this] { showQuickPreviewSize(quickPreviewSize); });
    });

    thumbnailLimit = new Choice(QString());
    thumbnailLimit->addItem(QStringLiteral("No limit"), 0);
    // The first entries lie below 1 GB, so the labels come from gigabytes(): 500 reads "500 MB",
    // 1000 reads "1 GB". The handler passes the plain number of megabytes on, 0 for no limit.
    for (int mb : {250, 500, 1000, 2000, 5000})
        thumbnailLimit->addItem(gigabytes(mb), mb);
    thumbnailLimit->setValue(thumbs::thumbnailCacheLimitMB());
    connect(thumbnailLimit, &Choice::chosen, this,
            [](const QVariant &value) { thumbs::setThumbnailCacheLimitMB(value.toInt()); });
    settingsRow(
        page, QStringLiteral("Thumbnail cache"), thumbnailLimit,
        QStringLiteral("The filmstrip's thumbnails, kept so folders open quickly: small JPEGs of a few KB "
                       "each, however big the RAW. Browse keeps a screen-size JPEG of each picture it shows "
                       "here too (a few hundred KB), so you can flip through at once the next time. No "
                       "limit keeps them all; a limit lets the oldest go once it is reached. Your pictures "
                       "and edits are never touched."));
    // The layout pointer is used a second time and from here on means the thumbnails' line; the
    // quick previews' line is complete by now and must not be added to below.
    QWidget *thumbLine = zeroMarginLine(nullptr, &line);
    thumbnailSize = faintNote(QStringLiteral("Measuring…"), thumbLine);
    line->addWidget(thumbnailSize, 1);
    showThumbnailCacheSize(thumbnailSize);
    auto *clearThumbs = new QPushButton(QStringLiteral("Clear Cache"), thumbLine);
    clearThumbs->setToolTip(
        QStringLiteral("Deletes the kept thumbnails and Browse previews; they are made again "
                       "as folders are shown. Your pictures and edits are not touched."));
    line->addWidget(clearThumbs);
    page->addWidget(thumbLine);
    connect(clearThumbs, &QPushButton::clicked, this, [this] {
        if (QMessageBox::question(
                this, QStringLiteral("Clear Cache"),
                QStringLiteral("Delete the kept thumbnails? They are made again as you open "
                               "folders. Your pictures and edits are not touched."),
                QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
        thumbnailSize->setText(QStringLiteral("Clearing…"));
        // Called directly and not through a job, unlike the quick previews' clearing, so the size
        // is asked for after the call has returned.
        thumbs::clearThumbnailCache();
        showThumbnailCacheSize(thumbnailSize);
    });
}

// Asks for a folder, settles which folder that really means, refuses one inside the present cache,
// and then asks whether to move or start empty. Each question can be cancelled, and nothing is
// stored before the last one is answered, so leaving at any point keeps the cache where it is. The
// running program does not switch folders here; the change is scheduled for the next start.
void SettingsDialog::changeCacheFolder()
{
    const QString current = cacheFolder();
    const QString chosen = chooseFolder(this, QStringLiteral("Folder for Halvex's Cache"), current);
    if (chosen.isEmpty())
        return;
    // The judgement compares the choice with the present folder and names the next step: nothing
    // to do, ask about a folder of its own, or go on with the folder it gives back. That folder is
    // used from here on, not the raw choice.
    const cachefolder::Judgement judged = cachefolder::judge(chosen, current);
    if (judged.step == cachefolder::Step::Nothing)
        return;
    QString folder = judged.folder;
    if (judged.step == cachefolder::Step::AskOwnFolder) {
        const auto answer = QMessageBox::question(
            this, QStringLiteral("Cache Folder"),
            QStringLiteral(
                "%1 already has other things in it.\n\nMake a folder of its own for the cache inside "
                "it (%2)?")
                .arg(nativeFolder(judged.folder), nativeFolder(judged.proposal)),
            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
        // Yes takes the proposed folder inside the chosen one, No keeps the chosen one with its
        // other things in it, and any other answer, such as Cancel, ends without a change. The
        // test for lying inside the old cache comes after this, as it has to look at the folder
        // finally picked.
        if (answer != QMessageBox::Yes && answer != QMessageBox::No)
            return;
        if (answer == QMessageBox::Yes)
            folder = judged.proposal;
    }
    // Moving the cache into a folder inside itself would lose what it moved
    // when the old folder is cleared away.
    if (cachefolder::liesInside(folder, current)) {
        QMessageBox::information(
            this, QStringLiteral("Cache Folder"),
            QStringLiteral("%1 is inside the cache folder it would replace. Choose a folder "
                           "outside %2.")
                .arg(nativeFolder(folder), nativeFolder(current)),
            QMessageBox::Ok);
        return;
    }
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Cache Folder"),
        QStringLiteral("Halvex keeps its cache in %1 from its next start.\n\nMove what is in the cache "
                       "now (thumbnails, pictures kept for opening at once, AI models) there, or start "
                       "with it empty? Moving keeps folders and AI tools quick to open; starting empty "
                       "makes them again as they are used.")
            .arg(nativeFolder(folder)),
        QMessageBox::NoButton, this);
    QPushButton *move = box.addButton(QStringLiteral("Move It"), QMessageBox::AcceptRole);
    QPushButton *empty = box.addButton(QStringLiteral("Start Empty"), QMessageBox::DestructiveRole);
    box.addButton(QMessageBox::Cancel);
    // Return chooses the move, which keeps what is already in the cache; starting empty takes a
    // deliberate click.
    box.setDefaultButton(move);
    box.exec();
    // The clicked button is compared by pointer, as both choices are custom buttons without a
    // standard code. Cancel, or closing the box, matches neither and leaves everything as it was.
    if (box.clickedButton() != move && box.clickedButton() != empty)
        return;
    // The flag is true for moving the contents and false for starting empty. The line on the page
    // is then set to the same wording the constructor uses for a pending folder, so it reads alike
    // when the dialog is opened again.
    scheduleDataFolderMove(folder, box.clickedButton() == move);
    cacheFolderLine->setText(nativeFolder(folder) + QStringLiteral("  (from the next start)"));
}

void SettingsDialog::addFolderButtons(QVBoxLayout *page)
{
    settingsGroupHeading(page, QStringLiteral("Folders"));
    QHBoxLayout *line = nullptr;
    QWidget *buttons = zeroMarginLine(nullptr, &line);
    auto *presets = new QPushButton(QStringLiteral("Show Presets Folder"), buttons);
    auto *models = new QPushButton(QStringLiteral("Show AI Models Folder"), buttons);
    models->setToolTip(
        QStringLiteral("Where the AI models are kept once downloaded; deleting one there downloads "
                       "it again when next used."));
    line->addWidget(presets);
    line->addWidget(models);
    // Keeps the two buttons at their own width on the left instead of stretching them over the
    // line.
    line->addStretch();
    page->addWidget(buttons);
    connect(presets, &QPushButton::clicked, this, [this] {
        // The folder is looked up at the click, not when the page is built, so the button follows
        // the document's present answer.
        showFolderOrSay(owners_.document->presetsFolder(), this, QStringLiteral("Show Presets Folder"));
    });
    connect(models, &QPushButton::clicked, this, [this] { aitools::showModelsFolder(this); });
}

// Saves two pictures without the user taking part: the dialog as it first appears, and a sample
// menu beside it. True comes back only if both files were written.
bool saveSettingsPictures(SettingsDialog &dialog, const QString &png)
{
    dialog.show();
    // Showing only queues the layout and paint events; they are worked off here so that the
    // picture is taken of a dialog in its final shape.
    QApplication::processEvents();
    bool written = dialog.grab().save(png);

    QMenu menu;
    menu.addAction(QStringLiteral("Open…"));
    QAction *openFolder = menu.addAction(QStringLiteral("Open Folder…"));
    // One disabled entry, a separator and, further down, an active entry put the menu's different
    // looks into a single picture. The entries do nothing when chosen.
    menu.addAction(QStringLiteral("Export…"))->setEnabled(false);
    menu.addSeparator();
    menu.addAction(QStringLiteral("Settings…"));
    // popup() returns at once, where exec() would wait for a choice that nobody makes. The
    // position far off to the upper left is meant to keep the menu out of sight while it is drawn.
    menu.popup(QPoint(-4000, -4000));
    menu.setActiveAction(openFolder);
    QApplication::processEvents();
    QString menuPath = png;
    // The second name comes from the first: settings.png gives settings_menu.png in the same
    // folder.
    menuPath.replace(QStringLiteral(".png"), QStringLiteral("_menu.png"));
    // The menu is saved before the earlier result is looked at, so a failed first picture does not
    // keep the second from being tried.
    written = menu.grab().save(menuPath) && written;
    menu.hide();
    dialog.hide();
    return written;
}

// With an empty path the dialog runs modally and the result is true however it is closed, as
// changes were made along the way. With a path nothing waits for the user, and the result says
// whether the pictures were saved. The dialog lives on the stack, so its controls and their
// connections end with this call.
bool openSettingsDialog(const SettingsOwners &owners, QWidget *parent, const QString &png)
{
    SettingsDialog dialog(owners, parent);
    if (!png.isEmpty())
        return saveSettingsPictures(dialog, png);
    dialog.exec();
    return true;
}
