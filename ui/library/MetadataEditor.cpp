/*
 * Builds a modal-style form from the facts of the chosen pictures and turns the edits into save
 * jobs. The constructor reads each picture's stamp and facts first, because the rows take their
 * opening values from them. Each row keeps that opening value and a function that reads its
 * editor; save() compares the two, gathers the differences into one change set and queues it once
 * for each picture. When the queue reports back, the dialog announces the written paths and
 * closes.
 */
#include "ui/library/MetadataEditor.h"

#include "library/FactsDatabase.h"
#include "library/MetadataFields.h"
#include "library/MetadataSaveJobs.h"
#include "library/MetadataWriter.h"
#include "ui/Theme.h"
#include "ui/library/MetadataRows.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

MetadataEditor::MetadataEditor(const QList<QString> &paths, const QHash<QString, QList<QString>> &suggestions,
                               QWidget *parent)
    : QDialog(parent), paths(paths)
{
    setWindowTitle(paths.size() == 1 ? QStringLiteral("Metadata: %1").arg(QFileInfo(paths.first()).fileName())
                                     : QStringLiteral("Metadata: %1 pictures").arg(paths.size()));
    setMinimumWidth(520);
    // paths, stamps and facts run in parallel: save() joins them by index, so each path must add
    // exactly one entry to both lists, in this order.
    for (const QString &path : paths) {
        stamps.append(library::stamp(path));
        facts.push_back(library::factsFor(path));
    }
    auto *column = new QVBoxLayout(this);
    auto *intro =
        new QLabel(paths.size() == 1
                       ? QStringLiteral("Only the fields you change are written, as ORVIK writes them.")
                       : QStringLiteral("Only the fields you change are written, to all %1. A field marked "
                                        "mixed stays as each picture has it unless you type in it.")
                             .arg(paths.size()));
    intro->setWordWrap(true);
    intro->setFont(theme::smallFont());
    intro->setStyleSheet("QLabel { color: #9a9a9a; }");
    column->addWidget(intro);

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *content = new QWidget;
    auto *form = new QFormLayout(content);
    form->setLabelAlignment(Qt::AlignRight);
    addSection(form, "Rating & label");
    addChoiceRow(form, "rating", metadatarows::ratingChoices());
    addChoiceRow(form, "label", metadatarows::labelChoices());
    addSection(form, "Description");
    addTextRow(form, "title", false, false, suggestions);
    addTextRow(form, "caption", false, true, suggestions);
    addTextRow(form, "alt_text", false, false, suggestions);
    addTextRow(form, "event", false, false, suggestions);
    addSection(form, "Keywords & people");
    addTextRow(form, "keywords", true, false, suggestions);
    addTextRow(form, "people", true, false, suggestions);
    addSection(form, "Organization");
    for (const char *key : {"category", "client", "status", "film"})
        addTextRow(form, key, false, false, suggestions);
    addSection(form, "Location");
    for (const char *key : {"sublocation", "city", "state", "country"})
        addTextRow(form, key, false, false, suggestions);
    addSection(form, "Rights");
    for (const char *key : {"creator", "copyright"})
        addTextRow(form, key, false, false, suggestions);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    statusLine = new QLabel;
    statusLine->setWordWrap(true);
    statusLine->setFont(theme::smallFont());
    statusLine->setTextFormat(Qt::PlainText);
    column->addWidget(statusLine);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    saveButton = buttons->addButton(QStringLiteral("Save to the files"), QDialogButtonBox::AcceptRole);
    saveButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(saveButton, &QPushButton::clicked, this, &MetadataEditor::save);
    column->addWidget(buttons);
    // Without ExifTool the dialog still opens and shows the values; just the save button is off,
    // with the reason below the form.
    if (!metadata::hasExifTool()) {
        saveButton->setEnabled(false);
        statusLine->setText(
            "Saving needs ExifTool, which Halvex uses from ORVIK: install ORVIK, or put exiftool.exe "
            "in a tools folder beside Halvex.");
    }
    resize(560, 720);
}

MetadataEditor::~MetadataEditor() = default;

QString MetadataEditor::statusText() const
{
    return statusLine->text();
}

// Null when no row has this key.
QWidget *MetadataEditor::editorFor(const QString &key) const
{
    for (const auto &field : fields)
        if (field->key == key)
            return field->editor;
    return nullptr;
}

void MetadataEditor::addSection(QFormLayout *form, const QString &title)
{
    auto *heading = new QLabel(title.toUpper());
    QFont font = theme::smallFont();
    font.setWeight(QFont::Bold);
    heading->setFont(font);
    heading->setStyleSheet("QLabel { color: #8a8a8a; margin-top: 8px; }");
    form->addRow(heading);
}

// The facts must be loaded before this runs. Pictures that disagree get an extra first entry whose
// data is "(mixed)", the same text as the row's opening value, so a row left alone compares as
// unchanged in save().
void MetadataEditor::addChoiceRow(QFormLayout *form, const QString &key,
                                  const QList<QPair<QString, QString>> &entries)
{
    auto field = std::make_shared<Field>();
    field->key = key;
    const metadatarows::Shared shared = metadatarows::commonValues(facts, key);
    field->mixed = shared.mixed;
    field->initial = shared.mixed ? QStringLiteral("(mixed)") : shared.values.value(0);
    auto *box = new QComboBox;
    if (shared.mixed)
        box->addItem(QStringLiteral("Mixed: as each is"), QStringLiteral("(mixed)"));
    for (const auto &[text, value] : entries)
        box->addItem(text, value);
    // A value that no entry holds gives -1, and the box then falls back to its first entry. With
    // "Teal" on file and no such choice, the box reads as entry 0 while initial stays "Teal";
    // foreign tells save() that this difference is not an edit.
    const int index = box->findData(field->initial);
    box->setCurrentIndex(std::max(index, 0));
    field->foreign = index < 0;
    // activated comes from the user's choice, not from setCurrentIndex() above, and also when the
    // entry already shown is chosen again. That lets the user put entry 0 in place of a foreign
    // value. The raw pointer holds because the Field is shared with the list and stays put when
    // the list grows.
    connect(box, &QComboBox::activated, this, [f = field.get()] { f->picked = true; });
    field->editor = box;
    field->value = [box] { return box->currentData().toString(); };
    form->addRow(metadata::fieldLabels().value(key), box);
    fields.push_back(field);
}

void MetadataEditor::addTextRow(QFormLayout *form, const QString &key, bool list, bool multiLine,
                                const QHash<QString, QList<QString>> &suggestions)
{
    auto field = std::make_shared<Field>();
    field->key = key;
    field->list = list;
    const metadatarows::Shared shared = metadatarows::commonValues(facts, key);
    field->mixed = shared.mixed;
    // A list is edited as one line, so the values "lake" and "dusk" open as "lake, dusk"; save()
    // splits the line again.
    field->initial = shared.values.join(list ? QStringLiteral(", ") : QString());
    if (multiLine) {
        auto *edit = new QPlainTextEdit(field->initial);
        edit->setFixedHeight(64);
        if (shared.mixed)
            edit->setPlaceholderText(QStringLiteral("Mixed"));
        field->editor = edit;
        field->value = [edit] { return edit->toPlainText(); };
    } else {
        auto *edit = new QLineEdit(field->initial);
        edit->setPlaceholderText(shared.mixed ? QStringLiteral("Mixed")
                                 : list       ? QStringLiteral("a, b, c")
                                              : QString());
        const QStringList offered = suggestions.value(key);
        if (!offered.isEmpty()) {
            auto *completer = new QCompleter(offered, edit);
            completer->setCaseSensitivity(Qt::CaseInsensitive);
            completer->setFilterMode(Qt::MatchContains);
            completer->setMaxVisibleItems(12);
            // A plain completer replaces the whole line with the chosen entry, which would wipe
            // the earlier items of a list, so list rows are attached differently.
            if (list)
                metadatarows::attachListCompleter(edit, completer);
            else
                edit->setCompleter(completer);
        }
        field->editor = edit;
        field->value = [edit] { return edit->text(); };
    }
    form->addRow(metadata::fieldLabels().value(key), field->editor);
    fields.push_back(field);
}

// Three tests drop a row before its value is taken. The first ignores outer spaces: a title opened
// as "Lake" and now " Lake " is unchanged.
void MetadataEditor::save()
{
    metadata::ChangeSet changes;
    for (const auto &field : fields) {
        const QString now = field->value().trimmed();
        if (now == field->initial.trimmed())
            continue;
        // An empty mixed row means "leave each as it is", not "clear them all"; the same goes for
        // the mixed entry of a choice row.
        if (field->mixed && (now.isEmpty() || now == QLatin1String("(mixed)")))
            continue;
        if (field->foreign && !field->picked)
            continue;
        // An emptied row that was not mixed still enters the change set, with no values, so it
        // differs from a row that is absent. Clearing the title "Lake" on one picture gives
        // "title" with an empty list.
        if (field->list)
            changes.insert(field->key, metadatarows::listItems(now, false));
        else
            changes.insert(field->key, now.isEmpty() ? QStringList() : QStringList{now});
    }
    // Nothing to write counts as a finished edit: the dialog closes as accepted, without the
    // written signal.
    if (changes.isEmpty()) {
        accept();
        return;
    }
    std::vector<metadata::Job> jobs;
    // The changes are the same in every job; the facts and stamp are those read for that picture
    // when the dialog opened.
    for (int i = 0; i < paths.size(); ++i)
        jobs.push_back({paths[i], changes, facts[size_t(i)], stamps[i]});
    // The button goes off so that a second click can't queue the same changes again while the
    // first save runs.
    saveButton->setEnabled(false);
    statusLine->setText(QStringLiteral("Saving…"));
    // The dialog can be destroyed while the jobs run; the guard then turns null and the callback
    // does nothing. Otherwise written is emitted before accept() closes the dialog.
    QPointer<MetadataEditor> guard(this);
    metadata::runJobs(
        std::move(jobs), this,
        [guard](const QStringList &written) {
            if (!guard)
                return;
            emit guard->written(written);
            guard->accept();
        },
        false);
}
