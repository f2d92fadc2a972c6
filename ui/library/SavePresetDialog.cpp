/*
 * Builds the dialog that gathers a preset's name, group and ticked settings, and passes them to
 * the document once it is accepted. A change of name or tick runs one refresh, which sets the
 * reason line and the Save button; a change of group runs another, which fills a side panel with
 * the presets already in that group. Both ask the document for its preset list afresh, so no copy
 * can go out of date. The signals are connected after the widgets hold their first values, and one
 * refresh at the end sets the starting state.
 */
#include "ui/library/SavePresetDialog.h"

#include "document/Document.h"
#include "film/FilmStock.h"
#include "library/PresetLibrary.h"
#include "recipe/RecipeParts.h"
#include "ui/PanelParts.h"
#include "ui/Section.h"
#include "ui/Theme.h"
#include "ui/library/LiteralText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

SavePresetDialog::SavePresetDialog(Document &document, QWidget *parent) : QDialog(parent), document(document)
{
    setWindowTitle(QStringLiteral("Save Settings as Preset"));
    auto *outer = new QHBoxLayout(this);
    auto *column = new QVBoxLayout;
    outer->addLayout(column, 1);

    sidePanel = new QWidget;
    sidePanel->setFixedWidth(250);
    auto *side = new QVBoxLayout(sidePanel);
    side->setContentsMargins(12, 0, 0, 0);
    sideLabel = new QLabel;
    sideLabel->setWordWrap(true);
    sideLabel->setFont(theme::bodyFont());
    // The label repeats the group as typed, so plain text keeps angle brackets in it from being
    // read as markup.
    sideLabel->setTextFormat(Qt::PlainText);
    sideList = new QListWidget;
    sideList->setSelectionMode(QAbstractItemView::NoSelection);
    sideList->setFocusPolicy(Qt::NoFocus);
    side->addWidget(sideLabel);
    side->addWidget(sideList, 1);
    // Stays hidden until the typed group matches an existing one; updateSidePanel shows it and
    // widens the window.
    sidePanel->hide();
    outer->addWidget(sidePanel, 0);

    auto *heading = new QLabel(QStringLiteral("Save Settings as Preset"));
    heading->setFont(theme::headingFont());
    column->addWidget(heading);
    column->addWidget(
        noteLabel("The settings ticked, to put on any image later; what is not ticked, the image keeps "
                  "as it is. Masks, gradients, the crop and spots stay with their image."));
    nameEdit = new QLineEdit;
    if (const FilmStock *stock = document.currentFilmStock())
        nameEdit->setText(stock->name);
    // The film stock's name is a suggestion: selected, it is replaced by the first key typed.
    nameEdit->selectAll();
    nameEdit->setPlaceholderText(QStringLiteral("Name"));
    column->addWidget(nameEdit);

    auto *groupRow = new QHBoxLayout;
    auto *groupLabel = new QLabel(QStringLiteral("Group"));
    groupLabel->setFont(theme::bodyFont());
    groupRow->addWidget(groupLabel);
    groups = new QComboBox;
    groups->setEditable(true);
    // The empty first entry stands for no group and is the one chosen at the start.
    groups->addItem(QString());
    groups->addItems(presets::PresetLibrary(document.presetsFolder()).groups());
    groups->lineEdit()->setPlaceholderText(QStringLiteral("None, or type a new group's name"));
    groups->setCurrentIndex(0);
    groups->setToolTip(
        "A group keeps presets together in a menu of their own. Choose one, or type a name for a new "
        "one.");
    groupRow->addWidget(groups, 1);
    column->addLayout(groupRow);
    column->addSpacing(6);
    auto *settings = new QLabel(QStringLiteral("Settings"));
    settings->setFont(theme::headingFont());
    column->addWidget(settings);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(4);
    const std::vector<RecipePart> &table = recipeParts();
    // Fills two columns from top to bottom, the left one taking the odd box. With 7 parts there
    // are 4 rows: part 3 lands in row 3 of the left column and part 4 in row 0 of the right.
    const int n = int(table.size()), rows = (n + 1) / 2;
    for (int i = 0; i < n; ++i) {
        auto *box = new QCheckBox(literalText(table[size_t(i)].title));
        box->setToolTip(table[size_t(i)].description);
        box->setChecked(true);
        grid->addWidget(box, i % rows, i / rows);
        parts.append({table[size_t(i)].id, box});
        // Connected after setChecked, because the refresh uses reasonLabel and buttons, which do
        // not exist yet at this point.
        connect(box, &QCheckBox::toggled, this, &SavePresetDialog::refreshSavePresetDialog);
    }
    column->addLayout(grid);
    auto *checks = new QHBoxLayout;
    auto *all = new LinkButton(QStringLiteral("Check all"));
    auto *none = new LinkButton(QStringLiteral("Check none"));
    // Boxes that change state send toggled, so the refresh runs once for each of them and no extra
    // call is needed.
    connect(all, &QPushButton::clicked, this, [this] {
        for (const auto &part : std::as_const(parts))
            part.second->setChecked(true);
    });
    connect(none, &QPushButton::clicked, this, [this] {
        for (const auto &part : std::as_const(parts))
            part.second->setChecked(false);
    });
    checks->addWidget(all);
    checks->addWidget(none);
    checks->addStretch(1);
    column->addLayout(checks);
    // A space rather than an empty text keeps the line's height, so the dialog does not shift when
    // a reason appears.
    reasonLabel = new QLabel(QStringLiteral(" "));
    reasonLabel->setFont(theme::smallFont());
    reasonLabel->setStyleSheet(QStringLiteral("color: #ff9f0a;"));
    column->addWidget(reasonLabel);
    buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    connect(nameEdit, &QLineEdit::textChanged, this, &SavePresetDialog::refreshSavePresetDialog);
    connect(groups, &QComboBox::currentTextChanged, this, &SavePresetDialog::updateSidePanel);
    refreshSavePresetDialog();
    setFixedWidth(460);
}

QStringList SavePresetDialog::tickedParts() const
{
    QStringList ids;
    for (const auto &[id, box] : parts)
        if (box->isChecked())
            ids.append(id);
    return ids;
}

QString SavePresetDialog::name() const
{
    return nameEdit->text();
}

QString SavePresetDialog::group() const
{
    return groups->currentText();
}

// Gives a single space, not an empty string, when there is nothing to say.
QString SavePresetDialog::reason() const
{
    return reasonLabel->text();
}

QPushButton *SavePresetDialog::saveButton() const
{
    // Found by its standard role, so it is still the same button after its text has changed to
    // Replace.
    return buttons->button(QDialogButtonBox::Save);
}

bool SavePresetDialog::sidePanelShown() const
{
    // Asks isHidden, not isVisible: a panel that was shown inside a dialog not yet on screen
    // counts as shown.
    return !sidePanel->isHidden();
}

void SavePresetDialog::refreshSavePresetDialog()
{
    const QString trimmedName = nameEdit->text().trimmed();
    bool nameTaken = false;
    // The name must match exactly, capitals included, once the spaces around the typed one are
    // cut.
    for (const presets::Preset &preset : document.presetList())
        nameTaken = nameTaken || preset.name == trimmedName;
    const bool anyTicked = !tickedParts().isEmpty();
    // Having nothing ticked comes before a taken name, as it is what blocks saving. An empty name
    // also turns the button off but leaves the line blank.
    reasonLabel->setText(!anyTicked  ? QStringLiteral("Tick at least one setting.")
                         : nameTaken ? QStringLiteral("Replaces the preset of that name.")
                                     : QStringLiteral(" "));
    saveButton()->setText(nameTaken ? QStringLiteral("Replace") : QStringLiteral("Save"));
    saveButton()->setEnabled(anyTicked && !trimmedName.isEmpty());
}

void SavePresetDialog::updateSidePanel(const QString &text)
{
    const QString typedGroup = text.trimmed();
    sideList->clear();
    // Lists the user's own presets, not the built-in ones, and ignores case, so "street" finds
    // those in "Street".
    if (!typedGroup.isEmpty())
        for (const presets::Preset &preset : document.presetList())
            if (!preset.builtIn && preset.group.compare(typedGroup, Qt::CaseInsensitive) == 0)
                sideList->addItem(preset.name);
    // Whether the panel shows depends on the library's groups, not on the presets found. A group
    // that exists but holds none still opens the panel, with the text that it has no presets yet;
    // an unknown or empty one closes it.
    const bool known =
        !typedGroup.isEmpty() &&
        presets::PresetLibrary(document.presetsFolder()).groups().contains(typedGroup, Qt::CaseInsensitive);
    sideLabel->setText(sideList->count() > 0 ? QStringLiteral("Already in “%1”").arg(typedGroup)
                                             : QStringLiteral("“%1” has no presets yet").arg(typedGroup));
    sidePanel->setVisible(known);
    // The two widths must follow the panel: 722 is 460 plus the panel's 250 and 12 more. With 460
    // left in place the panel would squeeze the column beside it.
    setFixedWidth(known ? 722 : 460);
}

void savePresetDialog(Document &document, QWidget *window)
{
    SavePresetDialog dialog(document, window);
    // The dialog lives on the stack, so its fields can still be read after exec() returns.
    // Cancelling saves nothing.
    if (dialog.exec() == QDialog::Accepted)
        document.savePreset(dialog.name(), dialog.tickedParts(), dialog.group());
}
