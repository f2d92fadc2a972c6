/*
 * Builds the export dialog as one long form, fills it from the stored settings and turns the state
 * of its widgets into export plans. The widgets hold the choices themselves: choices() reads them
 * afresh each time and hands them to the exportrules functions, which work out folder, file name
 * and options. Most changes run updateNamePreview(), which decides what is enabled or visible and
 * shows the resulting path. Construction keeps a strict order: widgets, stored values, signal
 * handlers, then one refresh by hand. setPictureCount() turns the dialog from one picture to a
 * batch, which changes how {seq} is numbered.
 */
#include "ui/dialogs/ExportDialog.h"
#include "ui/AskText.h"
#include "ui/dialogs/PathNote.h"

#include "ui/dialogs/StoredValues.h"

#include "io/ExportFormat.h"
#include "platform/AppSettings.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// One line of the Insert menu. Both pointers refer to string literals, so nothing is owned or
// freed.
struct Variable {
    const char *name;
    const char *description;
};

// The variables the Insert menu offers. expandExportName() keeps its own list of the same names,
// so a variable added here needs its value added there too, or it stays unexpanded in the text.
const std::array<Variable, 12> &variables()
{
    static const std::array<Variable, 12> table{{
        {"{name}", "The original file's name"},
        {"{film}", "The film, or \"edit\""},
        {"{date}", "Date taken, as 2021-06-14"},
        {"{yyyymmdd}", "Date taken, as 20210614"},
        {"{yyyy}", "Year taken, four digits"},
        {"{yy}", "Year taken, two digits"},
        {"{mm}", "Month taken"},
        {"{dd}", "Day taken"},
        {"{time}", "Time taken, as 174502"},
        {"{today}", "Today's date, as 2026-11-14"},
        {"{seq}", "Its number in this export, as 001"},
        {"{folder}", "The original's folder's name"},
    }};
    return table;
}

// The fixed entries of the Name list; presets follow a separator.
constexpr int kFixedNamings = 4;
// Index of "Custom name", the last fixed entry. The separator takes index 4 once there are
// presets, so the presets themselves start at 5; an index above this one means a preset is chosen.
constexpr int kCustomName = 3;

QLabel *exportSectionTitle(const QString &title, QWidget *parent)
{
    auto *label = new QLabel(title.toUpper(), parent);
    label->setFont(theme::captionFont());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::accentColor().name()));
    label->setContentsMargins(0, 10, 0, 2);
    return label;
}

// A note's small, dim letters.
QLabel *dimmed(QLabel *label)
{
    label->setFont(theme::smallFont());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::dimTextColor().name()));
    return label;
}

QLabel *exportNote(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    return dimmed(label);
}

// Puts several widgets side by side in one form row. Adding them to the layout makes the new line
// widget their parent, whatever parent they were created with. Each pair gives a widget and its
// stretch; endStretch adds an empty stretch that keeps the widgets to the left at their own width.
QWidget *lineOf(QWidget *parent, std::initializer_list<std::pair<QWidget *, int>> parts,
                bool endStretch = false)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto &[widget, stretch] : parts)
        layout->addWidget(widget, stretch);
    if (endStretch)
        layout->addStretch(1);
    return line;
}

// Each stored entry is one string: the preset's name, a tab, then its text. An absent setting
// gives an empty list.
QStringList storedPresets()
{
    return appSettings()->value(QStringLiteral("export/namingPresets"), QStringList()).toStringList();
}

// An entry without a tab counts as a name as a whole.
QString presetName(const QString &entry)
{
    return entry.section(QLatin1Char('\t'), 0, 0);
}

// Cuts at the first tab only, so later tabs stay part of the text. "Trip\tTrip-{seq}" gives
// "Trip-{seq}"; an entry without a tab gives an empty text.
QString presetTemplate(const QString &entry)
{
    const int tab = entry.indexOf(QLatin1Char('\t'));
    return tab < 0 ? QString() : entry.mid(tab + 1);
}

} // namespace

ExportDialog::ExportDialog(const QString &source_, const QString &filmText_,
                           const std::vector<std::string> &colorSpaces, const std::string &outputColorSpace,
                           int formatGiven, QWidget *parent)
    : QDialog(parent), source(source_), filmText(filmText_)
{
    // Both questions are called through their members at the moment of the click, so a replacement
    // assigned after construction takes effect.
    chooseFolder = [](QWidget *p, const QString &start) {
        return QFileDialog::getExistingDirectory(p, QStringLiteral("Export to"), start,
                                                 QFileDialog::ShowDirsOnly);
    };
    askPresetName = [](QWidget *p, const QString &label) {
        return askText(p, QStringLiteral("Save as Naming Preset"), label);
    };
    setWindowTitle(QStringLiteral("Export"));
    setMinimumWidth(560);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 12, 20, 16);
    outer->setSpacing(4);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setHorizontalSpacing(12);
    form->setVerticalSpacing(7);
    outer->addLayout(form);

    // Export location
    form->addRow(exportSectionTitle(QStringLiteral("Export location"), this));
    exportTo = new QComboBox(this);
    // The index is what gets stored and compared: 1 means the chosen folder, in
    // updateNamePreview() as in exportrules::folderFor(). Keep the order.
    exportTo->addItems({QStringLiteral("Same folder as the original"), QStringLiteral("A folder I choose")});
    form->addRow(QStringLiteral("Export to"), exportTo);
    folder = new QLineEdit(this);
    folder->setPlaceholderText(QStringLiteral("Choose a folder"));
    choose = new QPushButton(QStringLiteral("Choose…"), this);
    form->addRow(QStringLiteral("Folder"), lineOf(this, {{folder, 1}, {choose, 0}}));
    subfolder = new QCheckBox(QStringLiteral("Put in a subfolder:"), this);
    subfolderName = new QLineEdit(this);
    form->addRow(QString(), lineOf(this, {{subfolder, 0}, {subfolderName, 1}}));

    // File naming
    form->addRow(exportSectionTitle(QStringLiteral("File naming"), this));
    naming = new QComboBox(this);
    // These positions are the case numbers in exportrules::fileBaseFor(), and they are stored as
    // numbers, so reordering them would change the meaning of saved settings. Presets are appended
    // behind them by reloadNamingPresets().
    naming->addItems({QStringLiteral("Original name and film"), QStringLiteral("Original name"),
                      QStringLiteral("Original name and text"), QStringLiteral("Custom name")});
    form->addRow(QStringLiteral("Name"), naming);
    text = new QLineEdit(this);
    text->setToolTip(
        QStringLiteral("Text and variables, as {name}_{date}_{film} or Trip-{seq}. Insert puts a "
                       "variable where the cursor is."));
    insert = new QToolButton(this);
    insert->setText(QStringLiteral("Insert"));
    insert->setToolTip(QStringLiteral("A variable put into the text: the date taken, the film, a number…"));
    insert->setPopupMode(QToolButton::InstantPopup);
    insert->setStyleSheet(
        QStringLiteral("QToolButton { padding: 3px 10px; } QToolButton::menu-indicator { image: none; }"));
    // QToolButton::setMenu() does not take ownership, so the menu gets the button as its parent
    // and goes with it.
    auto *menu = new QMenu(insert);
    for (const Variable &v : variables()) {
        const QString name = QString::fromLatin1(v.name);
        // Qt menus show what follows a tab in the shortcut column, so the variable's name stands
        // at the right of its description.
        QAction *action = menu->addAction(QString::fromUtf8(v.description) + QLatin1Char('\t') + name);
        // The name is captured by value because the local string is gone by the time the action is
        // triggered.
        connect(action, &QAction::triggered, this, [this, name] { insertVariable(name); });
    }
    insert->setMenu(menu);
    form->addRow(QStringLiteral("Text"), lineOf(this, {{text, 1}, {insert, 0}}));
    savePreset = new QPushButton(QStringLiteral("Save as Naming Preset…"), this);
    savePreset->setToolTip(
        QStringLiteral("Keeps this text under a name of its own in the Name list, for next time."));
    deletePreset = new QPushButton(QStringLiteral("Delete Preset"), this);
    form->addRow(QString(), lineOf(this, {{savePreset, 0}, {deletePreset, 0}}, true));
    existing = new QComboBox(this);
    // The position goes unchanged into ExportPlan::existing and into the settings, so the order
    // matters here too.
    existing->addItems(
        {QStringLiteral("Ask what to do"), QStringLiteral("Add a number"), QStringLiteral("Overwrite it")});
    form->addRow(QStringLiteral("If the file exists"), existing);
    preview = new PathNote(this);
    dimmed(preview);
    form->addRow(QString(), preview);

    // File settings
    form->addRow(exportSectionTitle(QStringLiteral("File settings"), this));
    format = new QComboBox(this);
    // The list shows format 1 first, so positions and format numbers differ: position 0 is format
    // 1. Read the format through the item's data, not through the index.
    for (int value : {1, 0, 2})
        format->addItem(exportFormatName(value), value);
    form->addRow(QStringLiteral("Format"), format);
    quality = new QSlider(Qt::Horizontal, this);
    quality->setRange(1, 100);
    qualityValue = new QLabel(this);
    qualityValue->setMinimumWidth(28);
    qualityLabel = new QLabel(QStringLiteral("Quality"), this);
    form->addRow(qualityLabel, lineOf(this, {{quality, 1}, {qualityValue, 0}}));
    colorSpace = new QComboBox(this);
    // The first entry carries an empty string as its data. That is also the default for a missing
    // setting, so the search further down lands here when no space was ever chosen.
    colorSpace->addItem(
        QStringLiteral("As in the Output panel (%1)").arg(QString::fromStdString(outputColorSpace)),
        QString());
    for (const std::string &name : colorSpaces)
        colorSpace->addItem(QString::fromStdString(name), QString::fromStdString(name));
    form->addRow(QStringLiteral("Color space"), colorSpace);

    // Image sizing
    form->addRow(exportSectionTitle(QStringLiteral("Image sizing"), this));
    resizeToFit = new QCheckBox(QStringLiteral("Resize to fit"), this);
    longEdge = new QSpinBox(this);
    longEdge->setRange(64, 30000);
    longEdge->setSingleStep(100);
    longEdge->setSuffix(QStringLiteral(" px"));
    form->addRow(QString(),
                 lineOf(this, {{resizeToFit, 0},
                               {longEdge, 0},
                               {exportNote(QStringLiteral("on the long edge; never enlarged"), this), 1}}));
    ppi = new QSpinBox(this);
    ppi->setRange(1, 2400);
    ppi->setSuffix(QStringLiteral(" pixels per inch"));
    ppi->setToolTip(
        QStringLiteral("The resolution written in the file, which print and layout software sizes "
                       "the picture by. It does not change the pixels."));
    form->addRow(QStringLiteral("Resolution"), lineOf(this, {{ppi, 0}}, true));
    border = new QCheckBox(QStringLiteral("Include the border"), this);
    border->setToolTip(
        QStringLiteral("Exports with the frame or mat set in the Border panel, exactly as it shows "
                       "there. Off exports the picture alone. Pictures with no border set export "
                       "as they are either way."));
    form->addRow(QStringLiteral("Border"), border);

    // Output sharpening
    form->addRow(exportSectionTitle(QStringLiteral("Output sharpening"), this));
    sharpen = new QComboBox(this);
    // The position is passed on as the sharpening level and stored as such, for example 2 for
    // Standard.
    sharpen->addItems(
        {QStringLiteral("Off"), QStringLiteral("Low"), QStringLiteral("Standard"), QStringLiteral("High")});
    sharpen->setToolTip(
        QStringLiteral("Sharpens the picture for the screen after it is resized, on top of the "
                       "Sharpening panel: a picture made smaller loses a little crispness, and "
                       "this puts it back."));
    form->addRow(QStringLiteral("Sharpen for screen"), sharpen);

    // Metadata
    form->addRow(exportSectionTitle(QStringLiteral("Metadata"), this));
    camera = new QCheckBox(QStringLiteral("Camera, lens, exposure and date (EXIF)"), this);
    form->addRow(QString(), camera);
    location = new QCheckBox(QStringLiteral("Location (GPS), where the camera recorded it"), this);
    form->addRow(QString(), location);
    form->addRow(QString(),
                 exportNote(QStringLiteral("The film, paper and Halvex's version are always noted, so "
                                           "you can tell how the print was made."),
                            this));

    // After export
    form->addRow(exportSectionTitle(QStringLiteral("After export"), this));
    after = new QComboBox(this);
    after->addItems({QStringLiteral("Do nothing"), QStringLiteral("Show it in Explorer")});
    form->addRow(QStringLiteral("Then"), after);

    outer->addSpacing(12);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *exportButton = buttons->addButton(QStringLiteral("Export"), QDialogButtonBox::AcceptRole);
    exportButton->setDefault(true);
    exportButton->setStyleSheet(
        QStringLiteral(
            "QPushButton { background: %1; color: #181818; border: none; border-radius: 5px; padding: "
            "6px 22px; font-weight: 600; }QPushButton:hover { background: %2; }")
            .arg(theme::accentColor().name(), theme::accentColor().lighter(112).name()));
    buttons->addButton(QDialogButtonBox::Cancel)->setIcon(QIcon()); // no stock icon from the style
    outer->addWidget(buttons);

    // The remembered choices, before any handler is connected.
    exportTo->setCurrentIndex(storedInt("export/where", 0) > 0 ? 1 : 0);
    // The folder falls back in two steps: "export/folder" first, then the separate key
    // "exportFolder", then the user's Pictures folder.
    const QString defaultFolder =
        appSettings()
            ->value(QStringLiteral("exportFolder"),
                    QStandardPaths::writableLocation(QStandardPaths::PicturesLocation))
            .toString();
    // Stored with forward slashes by saveSettings() and shown with the platform's own separators.
    folder->setText(QDir::toNativeSeparators(
        appSettings()->value(QStringLiteral("export/folder"), defaultFolder).toString()));
    subfolder->setChecked(storedBool("export/subfolder", false));
    subfolderName->setText(
        appSettings()
            ->value(QStringLiteral("export/subfolderName"), QStringLiteral("Halvex Exports"))
            .toString());
    // The presets must be in the list before the stored index is applied. With only the four fixed
    // entries, a remembered preset at index 6 would be clamped to 3 and lost.
    reloadNamingPresets();
    naming->setCurrentIndex(std::clamp(storedInt("export/naming", 0), 0, naming->count() - 1));
    // The stored text wins over the text of a remembered preset, because the handler that copies a
    // preset's text is not connected yet. Edits made on top of a preset therefore come back next
    // time.
    text->setText(appSettings()->value(QStringLiteral("export/text"), QStringLiteral("-halvex")).toString());
    existing->setCurrentIndex(std::clamp(storedInt("export/existing", 0), 0, 2));
    // The format comes from the caller, not from the settings read here. An unknown number makes
    // findData() return -1, which becomes position 0.
    format->setCurrentIndex(std::max(0, format->findData(formatGiven)));
    quality->setValue(std::clamp(storedInt("export/quality", 95), 1, 100));
    // A stored colour space that is not among the given ones falls back to the first entry, the
    // Output panel's.
    colorSpace->setCurrentIndex(
        std::max(0, colorSpace->findData(
                        appSettings()->value(QStringLiteral("export/colorSpace"), QString()).toString())));
    resizeToFit->setChecked(storedBool("export/resize", false));
    // No clamp is needed here: the spin box holds the value within its own range of 64 to 30000.
    longEdge->setValue(storedInt("export/longEdge", 2048));
    ppi->setValue(std::clamp(storedInt("export/ppi", 300), 1, 2400));
    sharpen->setCurrentIndex(std::clamp(storedInt("export/screenSharpen", 0), 0, 3));
    border->setChecked(storedBool("export/border", true));
    camera->setChecked(storedBool("export/camera", true));
    location->setChecked(storedBool("export/location", true));
    after->setCurrentIndex(storedInt("export/after", 0) > 0 ? 1 : 0);

    // Choosing a preset copies its text into the field, where it can be edited further. Fixed
    // entries leave the text alone. This is connected ahead of the general refresh, and Qt calls
    // handlers in the order of connection, so the refresh sees the new text.
    connect(naming, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= kFixedNamings)
            text->setText(naming->itemData(index).toString());
    });
    // One refresh serves all these controls, since name, folder and enabled states depend on each
    // other. The border box and the long edge are left out: neither affects the path or another
    // control's state.
    const auto refresh = [this] { updateNamePreview(); };
    for (QComboBox *list : {exportTo, naming, existing, format, colorSpace, after, sharpen})
        connect(list, &QComboBox::currentIndexChanged, this, refresh);
    for (QLineEdit *field : {folder, subfolderName, text})
        connect(field, &QLineEdit::textChanged, this, refresh);
    for (QCheckBox *box : {subfolder, resizeToFit, camera, location})
        connect(box, &QCheckBox::toggled, this, refresh);
    connect(ppi, &QSpinBox::valueChanged, this, refresh);
    connect(quality, &QSlider::valueChanged, this, refresh);
    connect(savePreset, &QPushButton::clicked, this, [this] { saveNamingPreset(); });
    connect(deletePreset, &QPushButton::clicked, this, [this] { deleteNamingPreset(); });
    connect(choose, &QPushButton::clicked, this, [this] { chooseExportFolder(); });
    // The choices are saved before the dialog closes. Cancel goes straight to reject() and leaves
    // the stored ones as they were.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        saveSettings();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The stored values were set without any handler connected, so the enabled states and the
    // preview have to be brought up to date once here.
    updateNamePreview();
}

ExportDialog::~ExportDialog() = default;

// Call this after construction for a batch. Any count above 1 makes sequence() return 1, so the
// preview shows the name of the batch's first number instead of looking for a free one.
void ExportDialog::setPictureCount(int n)
{
    pictureCount = n;
    setWindowTitle(QStringLiteral("Export %1 Pictures").arg(n));
    updateNamePreview();
}

// Takes the widgets' state as it stands, without trimming or checking; the exportrules functions
// clean up the texts. A preset needs no case of its own: its index is above 3, which is treated
// like a custom name, and its words are already in the text field.
exportrules::Choices ExportDialog::choices() const
{
    exportrules::Choices c;
    c.where = exportTo->currentIndex();
    c.folder = folder->text();
    c.subfolder = subfolder->isChecked();
    c.subfolderName = subfolderName->text();
    c.naming = naming->currentIndex();
    c.text = text->text();
    c.format = format->currentData().toInt();
    c.quality = quality->value();
    c.colorSpace = colorSpace->currentData().toString().toStdString();
    c.resize = resizeToFit->isChecked();
    c.longEdge = longEdge->value();
    c.ppi = ppi->value();
    c.sharpen = sharpen->currentIndex();
    c.border = border->isChecked();
    c.camera = camera->isChecked();
    c.location = location->isChecked();
    c.existing = existing->currentIndex();
    c.after = after->currentIndex();
    return c;
}

QString ExportDialog::folderFor(const QString &picture) const
{
    return exportrules::folderFor(choices(), picture);
}

QString ExportDialog::fileBaseFor(const QString &picture, const QString &film, int sequence) const
{
    return exportrules::fileBaseFor(choices(), picture, film, sequence);
}

// The caller supplies the sequence number, so a batch can count its pictures itself; options()
// uses the dialog's own picture and sequence() instead.
ExportPlan ExportDialog::optionsFor(const QString &picture, const QString &film, int sequence) const
{
    return exportrules::planFor(choices(), picture, film, sequence);
}

ExportPlan ExportDialog::options() const
{
    return optionsFor(source, filmText, sequence());
}

int ExportDialog::sequence() const
{
    // A batch numbers its pictures by their place; one picture takes the
    // next free number.
    return pictureCount > 1 ? 1 : exportrules::singleExportSequence(choices(), source, filmText);
}

// Writes to the application's settings and leaves the dialog unchanged. The keys must match those
// the constructor reads.
void ExportDialog::saveSettings() const
{
    AppSettings *s = appSettings();
    s->setValue(QStringLiteral("export/where"), exportTo->currentIndex());
    s->setValue(QStringLiteral("export/border"), border->isChecked());
    // Forward slashes keep the stored form the same whichever separator was typed; the constructor
    // turns them back for display.
    s->setValue(QStringLiteral("export/folder"),
                folder->text().trimmed().replace(QLatin1Char('\\'), QLatin1Char('/')));
    s->setValue(QStringLiteral("export/subfolder"), subfolder->isChecked());
    s->setValue(QStringLiteral("export/subfolderName"), subfolderName->text());
    s->setValue(QStringLiteral("export/naming"), naming->currentIndex());
    s->setValue(QStringLiteral("export/text"), text->text());
    s->setValue(QStringLiteral("export/existing"), existing->currentIndex());
    s->setValue(QStringLiteral("export/quality"), quality->value());
    s->setValue(QStringLiteral("export/colorSpace"), colorSpace->currentData().toString());
    s->setValue(QStringLiteral("export/resize"), resizeToFit->isChecked());
    s->setValue(QStringLiteral("export/longEdge"), longEdge->value());
    s->setValue(QStringLiteral("export/ppi"), ppi->value());
    s->setValue(QStringLiteral("export/screenSharpen"), sharpen->currentIndex());
    s->setValue(QStringLiteral("export/camera"), camera->isChecked());
    s->setValue(QStringLiteral("export/location"), location->isChecked());
    s->setValue(QStringLiteral("export/after"), after->currentIndex());
    // The format has a key outside the "export/" group, and the constructor does not read it: it
    // takes the format as an argument.
    s->setValue(QStringLiteral("exportFormat"), format->currentData().toInt());
}

// Rebuilds the part of the list behind the fixed entries from the settings. The selection is kept
// by position, not by name, so a caller that changed the presets must select the right one itself.
void ExportDialog::reloadNamingPresets()
{
    // Removing and adding items moves the current index. Without the blocker, each move could copy
    // some preset's text over what the user typed.
    const QSignalBlocker blocked(naming);
    // Read before the removal, which may shift the index.
    const int remembered = naming->currentIndex();
    while (naming->count() > kFixedNamings)
        naming->removeItem(naming->count() - 1);
    QStringList presets = storedPresets();
    presets.sort(Qt::CaseInsensitive);
    if (!presets.isEmpty()) {
        // With two presets the list becomes 0 to 3 fixed, 4 the separator, 5 and 6 the presets.
        // Without presets there is no separator either.
        naming->insertSeparator(naming->count());
        for (const QString &entry : presets)
            naming->addItem(presetName(entry), presetTemplate(entry));
    }
    naming->setCurrentIndex(std::clamp(remembered, 0, naming->count() - 1));
}

// Brings the dependent controls in line with the choices, then shows the target path. It runs on
// every keystroke in the text fields, and the sequence search behind it may look at files on disk.
void ExportDialog::updateNamePreview()
{
    const int name = naming->currentIndex();
    folder->setEnabled(exportTo->currentIndex() == 1);
    subfolderName->setEnabled(subfolder->isChecked());
    // The first two namings ignore the text; from index 2 on it is added to the name or forms it.
    text->setEnabled(name >= 2);
    text->setPlaceholderText(name <= 2 ? QStringLiteral("Added after the name")
                                       : QStringLiteral("The name, as {name}_{date}"));
    savePreset->setEnabled(name >= 2 && !text->text().trimmed().isEmpty());
    // Only presets can be deleted, so the button is hidden for the four fixed entries.
    deletePreset->setVisible(name > kCustomName);
    // Quality applies to format 1 alone, so its label, slider and number vanish together for the
    // others.
    const bool jpeg = format->currentData().toInt() == 1;
    quality->setVisible(jpeg);
    qualityValue->setVisible(jpeg);
    qualityLabel->setVisible(jpeg);
    qualityValue->setText(QString::number(quality->value()));
    longEdge->setEnabled(resizeToFit->isChecked());
    // The location is written only together with the camera data; exportrules::planFor() applies
    // the same condition, so a ticked but disabled box has no effect.
    location->setEnabled(camera->isChecked());
    preview->setPath(QStringLiteral("Saves as  %1")
                         .arg(QDir::toNativeSeparators(optionsFor(source, filmText, sequence()).target)));
}

// The first two namings would ignore an inserted variable, so they switch to the custom name
// first. That switch also enables the text field through the refresh, which setFocus() needs: a
// disabled widget does not take the focus. Text already in the field is kept.
void ExportDialog::insertVariable(const QString &variable)
{
    if (naming->currentIndex() < 2)
        naming->setCurrentIndex(kCustomName);
    // Goes in at the cursor and replaces a selection, if there is one.
    text->insert(variable);
    text->setFocus();
}

void ExportDialog::saveNamingPreset()
{
    // A cancelled question and a name of blanks both end up empty here, and nothing is saved.
    const QString name = askPresetName(this, QStringLiteral("A name for “%1”:").arg(text->text())).trimmed();
    if (name.isEmpty())
        return;
    QStringList presets = storedPresets();
    // A preset of the same name is replaced. The comparison is exact, so "Trip" and "trip" can
    // exist side by side.
    presets.removeIf([&name](const QString &entry) { return presetName(entry) == name; });
    presets.append(name + QLatin1Char('\t') + text->text());
    appSettings()->setValue(QStringLiteral("export/namingPresets"), presets);
    reloadNamingPresets();
    // The list is sorted, so the new preset may stand anywhere and is looked up by its name. The
    // old position could now belong to another preset.
    for (int i = 0; i < naming->count(); ++i) {
        if (naming->itemText(i) == name) {
            naming->setCurrentIndex(i);
            break;
        }
    }
}

void ExportDialog::deleteNamingPreset()
{
    const QString name = naming->currentText();
    QStringList presets = storedPresets();
    presets.removeIf([&name](const QString &entry) { return presetName(entry) == name; });
    appSettings()->setValue(QStringLiteral("export/namingPresets"), presets);
    // Leaves the preset before the list is rebuilt. The rebuild keeps the position, so it would
    // otherwise settle on a neighbouring preset without copying that one's text. The deleted
    // preset's text stays in the field as a custom name.
    naming->setCurrentIndex(kCustomName);
    reloadNamingPresets();
}

void ExportDialog::chooseExportFolder()
{
    // The picker starts in the folder the current choices lead to, subfolder included.
    const QString chosen = chooseFolder(this, folderFor(source));
    if (chosen.isEmpty())
        return;
    folder->setText(QDir::toNativeSeparators(chosen));
    // Choosing a folder implies wanting it, so the list switches to the chosen folder even if the
    // original's folder was set.
    exportTo->setCurrentIndex(1);
}

std::unique_ptr<ExportDialog> sampleExportDialog()
{
    // The sample picture in this platform's form of the maker's "C:/Photos".
    return std::make_unique<ExportDialog>(
        QStringLiteral("/home/user/Photos/DSC_0042.NEF"), QStringLiteral("Kodak Portra 400"),
        std::vector<std::string>{"sRGB", "Display P3", "Rec. 2020", "ProPhoto RGB"}, "sRGB", 1, nullptr);
}

bool drawExportDialog(const QString &png)
{
    // The constructor reads the stored settings here as well, so the drawing shows the user's
    // remembered choices apart from the format.
    const std::unique_ptr<ExportDialog> dialog = sampleExportDialog();
    // Its size hint exactly: adjustSize would keep a window within two thirds
    // of the screen, and a headless run's screen is small.
    dialog->resize(dialog->sizeHint());
    // A rectangle of size -1 by -1 makes grab() take the whole widget, which does not have to be
    // shown on screen for it.
    return dialog->grab(QRect(QPoint(0, 0), QSize(-1, -1))).save(png);
}
