/*
 * Builds a standing form from a table of rows and saves each field as soon as its edit ends.
 * setPictures() takes the facts from the filmstrip and fillFields() puts them into the editors; an
 * ended edit goes to commit(), which queues the save and then has the strip read the pictures
 * again. The strip's factsChanged signal brings the result back through setPictures(), so the
 * fields end up showing what the files hold. Each field remembers the value last shown, which is
 * how commit() tells an edit from a field merely left. A write that did not reach every picture is
 * remembered until the next fill, so that the rejected text can be replaced.
 */
#include "ui/library/MetadataForm.h"

#include "library/MetadataFields.h"
#include "library/MetadataSaveJobs.h"
#include "ui/Theme.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/MetadataRows.h"

#include <QComboBox>
#include <QCompleter>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QShowEvent>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// kind picks the editor and how its text turns into values: 0 is a choice box, 1 a single line, 2
// a multi-line text and 3 a line of comma-separated items. label is null for the film detail rows,
// which get their text from a separate list.
struct RowSpec {
    const char *label;
    QString key;
    int kind;
    bool known;
};

} // namespace

// A choice box answers with its entry's data, not the text on view. The unchecked cast at the end
// relies on the constructor making no other kind of editor than these three.
QString MetadataForm::Field::editorValue() const
{
    if (auto *box = qobject_cast<QComboBox *>(editor))
        return box->currentData().toString();
    if (auto *text = qobject_cast<QPlainTextEdit *>(editor))
        return text->toPlainText();
    return static_cast<QLineEdit *>(editor)->text();
}

MetadataForm::MetadataForm(Filmstrip *strip, QWidget *parent) : QWidget(parent), strip(strip)
{
    setStyleSheet(
        "QLineEdit, QPlainTextEdit { background: #242424; color: #e6e6e6; border: 1px solid #343434; "
        "border-radius: 4px; padding: 2px 5px; }QLineEdit:focus, QPlainTextEdit:focus { border-color: "
        "#6a6a6a; }QComboBox { background: #242424; color: #e6e6e6; border: 1px solid #343434; "
        "border-radius: 4px; padding: 2px 6px; }QLabel { color: #8a8a8a; background: transparent; }");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 14, 4);
    column->setSpacing(4);
    introLine = new QLabel;
    statusLine = new QLabel;
    for (QLabel *line : {introLine, statusLine}) {
        line->setWordWrap(true);
        line->setFont(theme::smallFont());
    }
    column->addWidget(introLine);

    QList<QPair<QString, QList<RowSpec>>> sections{
        {"Rating & label", {{"Rating", "rating", 0, false}, {"Label", "label", 0, false}}},
        {"Description",
         {{"Title", "title", 1, false},
          {"Caption", "caption", 2, false},
          {"Alt text", "alt_text", 1, false},
          {"Event", "event", 1, true}}},
        {"Keywords", {{"Keywords", "keywords", 3, true}}},
        {"People & pets", {{"Person shown", "people", 3, true}, {"Pet shown", "pets", 3, false}}},
        {"Organization",
         {{"Category", "category", 1, true}, {"Client", "client", 1, true}, {"Status", "status", 1, true}}},
        {"Film", {{"Film stock", "film", 1, true}}},
        {"Location",
         {{"Place name", "sublocation", 1, true},
          {"Location status", "location_status", 1, false},
          {"Access", "location_access", 1, false},
          {"Notes", "location_notes", 2, false},
          {"City", "city", 1, true},
          {"State / Province", "state", 1, true},
          {"Country", "country", 1, true},
          {"GPS (lat, lon)", "gps", 1, false}}},
        {"Rights", {{"Creator", "creator", 1, true}, {"Copyright", "copyright", 1, true}}}};
    QList<QPair<QString, QString>> filmRows;
    // Index 5 is the place of "Film" in the list above, so a section put in before it must move
    // this number too. The comma after append() joins both calls into one loop body; with a
    // semicolon there, the second would fall outside the loop, where key and label don't exist.
    for (const auto &[key, label] : library::filmDetailFields())
        sections[5].second.append(
            {nullptr, QStringLiteral("film:") + key, key == QLatin1String("FilmNotes") ? 2 : 1, false}),
            filmRows.append({QStringLiteral("film:") + key, label});

    for (const auto &[title, rows] : sections) {
        auto *heading = new QLabel(title.toUpper());
        QFont font = theme::smallFont();
        font.setWeight(QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        heading->setFont(font);
        heading->setContentsMargins(0, 12, 0, 2);
        column->addWidget(heading);
        auto *form = new QFormLayout;
        form->setLabelAlignment(Qt::AlignLeft);
        form->setHorizontalSpacing(8);
        form->setVerticalSpacing(4);
        column->addLayout(form);
        for (const RowSpec &spec : rows) {
            auto field = std::make_unique<Field>();
            field->key = spec.key;
            field->kind = spec.kind;
            // The connections below keep this raw pointer. It stays good after the push_back,
            // because moving the unique_ptr doesn't move the Field it owns.
            Field *f = field.get();
            QString labelText = spec.label ? QString::fromUtf8(spec.label) : QString();
            for (const auto &[key, label] : filmRows)
                if (key == spec.key)
                    labelText = label;
            auto *label = new QLabel(labelText);
            label->setFont(theme::smallFont());
            label->setWordWrap(true);
            label->setFixedWidth(118);
            if (spec.kind == 0) {
                auto *box = new QComboBox;
                const auto choices = spec.key == QLatin1String("rating") ? metadatarows::ratingChoices()
                                                                         : metadatarows::labelChoices();
                for (const auto &[text, value] : choices)
                    box->addItem(text, value);
                connect(box, &QComboBox::activated, this, [this, f] { commit(*f); });
                f->editor = box;
            } else if (spec.kind == 2) {
                auto *text = new QPlainTextEdit;
                text->setFixedHeight(54);
                // Tab leaves the box instead of typing a tab, and leaving is what saves it. This
                // editor has no editingFinished signal, so eventFilter() watches for the end of
                // the edit.
                text->setTabChangesFocus(true);
                text->installEventFilter(this);
                f->editor = text;
            } else {
                auto *edit = new QLineEdit;
                if (spec.kind == 3)
                    edit->setPlaceholderText(QStringLiteral("a, b, c"));
                // editingFinished can come twice for one edit, on Return and again when the focus
                // leaves; commit() drops the second, as the value by then equals the one shown.
                connect(edit, &QLineEdit::editingFinished, this, [this, f] { commit(*f); });
                f->editor = edit;
            }
            f->editor->setFont(theme::smallFont());
            f->editor->setProperty("fieldKey", spec.key);
            form->addRow(label, f->editor);
            fields.push_back(std::move(field));
        }
    }
    column->addWidget(statusLine);
    // One changed picture among those on show is enough, since setPictures() takes the facts of
    // them all again. Handing it the form's own paths means the choice counts as unchanged, so
    // this refill asks for no further reading and the signal can't feed itself.
    connect(strip, &Filmstrip::factsChanged, this, [this](const QStringList &changed) {
        for (const QString &path : changed) {
            if (paths.contains(path)) {
                setPictures(paths);
                return;
            }
        }
    });
    // Another program may have changed a sidecar since it was read: the
    // pictures are read again when the strip reads its folder again.
    connect(strip, &Filmstrip::rereadAll, this, [this] {
        if (!paths.isEmpty())
            this->strip->rereadRatings(paths);
    });
}

// A spontaneous event comes from the window system, as when a minimized window is restored, and
// starts no reading.
void MetadataForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // What the files hold now, not what they held when the form was last
    // shown; the answer refills the form through factsChanged.
    if (!paths.isEmpty() && !event->spontaneous())
        strip->rereadRatings(paths);
}

MetadataForm::~MetadataForm() = default;

QString MetadataForm::statusText() const
{
    return statusLine->text();
}

// isHidden() is true just when the line itself was hidden, so the text can be had even while the
// whole form is out of sight.
QString MetadataForm::introText() const
{
    return introLine->isHidden() ? QString() : introLine->text();
}

QWidget *MetadataForm::editorFor(const QString &key) const
{
    for (const auto &field : fields)
        if (field->key == key)
            return field->editor;
    return nullptr;
}

void MetadataForm::focusTitle()
{
    if (QWidget *title = editorFor(QStringLiteral("title")))
        title->setFocus(Qt::OtherFocusReason);
}

void MetadataForm::setPictures(const QStringList &newPaths)
{
    // Pictures chosen anew (another picture clicked, then this one again)
    // are read again: another program may have changed a sidecar meanwhile.
    // The answer refills the form through factsChanged.
    const bool chosenAnew = newPaths != paths;
    // The comparison above has to come first: after this assignment the old and new lists are
    // equal. When the caller passes the form's own list, this is a harmless assignment to itself.
    paths = newPaths;
    facts.clear();
    for (const QString &path : paths)
        facts.push_back(strip->factsOf(path));
    // Gathering the known values is skipped while the folder and the number of facts stay the
    // same. A folder "/a" with 12 facts gives the key "/a12"; a thirteenth makes it "/a13" and
    // renews the suggestions.
    const QString key = strip->folder() + QString::number(strip->facts().size());
    if (key != suggestionsKey) {
        suggestionsKey = key;
        const QHash<QString, QStringList> known = strip->knownValues();
        for (const auto &field : fields) {
            auto *edit = qobject_cast<QLineEdit *>(field->editor);
            if (!edit)
                continue;
            // A line edit gets its completer once; later rounds replace the strings in its model.
            // Making a new one each time would attach the list completer to the same edit again.
            if (!field->completer) {
                field->completer = new QCompleter(this);
                field->completer->setCaseSensitivity(Qt::CaseInsensitive);
                field->completer->setFilterMode(Qt::MatchContains);
                field->completer->setMaxVisibleItems(12);
                field->completer->setModel(new QStringListModel(field->completer));
                if (field->kind == 3)
                    metadatarows::attachListCompleter(edit, field->completer);
                else
                    edit->setCompleter(field->completer);
            }
            // The cast holds because the model was set just above as a QStringListModel. A key
            // without known values gets an empty list, which also clears suggestions left from
            // another folder.
            static_cast<QStringListModel *>(field->completer->model())
                ->setStringList(known.value(field->key));
        }
    }
    fillFields();
    // (A choice of many, as Select All makes, is read when the strip reads its folder again.)
    if (chosenAnew && !paths.isEmpty() && paths.size() <= 64 && isVisible())
        strip->rereadRatings(paths);
}

// Shows the loaded facts in the editors and brings each field's shown and mixed up to date with
// them. With no pictures the whole form is disabled.
void MetadataForm::fillFields()
{
    if (paths.size() >= 2) {
        introLine->setText(
            QStringLiteral("<span style='color:#e6e6e6'>%1 pictures.</span> A field you change goes "
                           "to all of them; one marked mixed stays as each has it.")
                .arg(paths.size()));
        introLine->show();
    } else {
        introLine->clear();
        introLine->hide();
    }
    setEnabled(!paths.isEmpty());
    for (const auto &field : fields) {
        // A text field with the focus is left alone, so that a refill can't overwrite half-typed
        // text. The exception is text whose save did not reach every file: if "Lake" failed and
        // the field still reads "Lake", the files' value replaces it; if the user has gone on to
        // "Lake Erie", it stays.
        const bool unsaved = field->key == unsavedKey && field->editorValue().trimmed() == unsavedText;
        if (field->kind != 0 && field->editor->hasFocus() && !unsaved)
            continue;
        const metadatarows::Shared shared = metadatarows::commonValues(facts, field->key);
        field->mixed = shared.mixed;
        const QString text = shared.values.join(field->kind == 3 ? QStringLiteral(", ") : QString());
        // commit() returns at once while this is set, so a signal set off by filling an editor
        // can't be saved as the user's edit.
        field->filling = true;
        if (auto *box = qobject_cast<QComboBox *>(field->editor)) {
            // The mixed entry exists just while the pictures disagree. Adding or removing it
            // shifts the other entries by one, so the index to select is looked up afterwards.
            const int mixedEntry = box->findData(QStringLiteral("(mixed)"));
            if (field->mixed && mixedEntry < 0)
                box->insertItem(0, QStringLiteral("Mixed"), QStringLiteral("(mixed)"));
            else if (!field->mixed && mixedEntry >= 0)
                box->removeItem(mixedEntry);
            // A value outside the choices makes the box fall back to its first entry, while shown
            // keeps the real value. Picking that first entry then still differs from shown and is
            // saved.
            box->setCurrentIndex(std::max(0, box->findData(field->mixed ? QStringLiteral("(mixed)") : text)));
            field->shown = field->mixed ? QStringLiteral("(mixed)") : text;
        } else if (auto *plain = qobject_cast<QPlainTextEdit *>(field->editor)) {
            plain->setPlainText(text);
            plain->setPlaceholderText(field->mixed ? QStringLiteral("Mixed") : QString());
            field->shown = text;
        } else {
            auto *edit = static_cast<QLineEdit *>(field->editor);
            edit->setText(text);
            edit->setPlaceholderText(field->mixed       ? QStringLiteral("Mixed")
                                     : field->kind == 3 ? QStringLiteral("a, b, c")
                                                        : QString());
            // With the cursor at the start, a text longer than the field shows its beginning, not
            // its end.
            edit->setCursorPosition(0);
            field->shown = text;
        }
        field->filling = false;
    }
    // The failed text counts for one fill. Kept longer, it could let a later refill overwrite the
    // same words typed anew.
    unsavedKey.clear();
    unsavedText.clear();
    statusLine->clear();
}

// Both are stored before the reading is asked for, because the fill that follows from it needs
// them. typed is the trimmed text, as fillFields() compares it with the trimmed editor value.
void MetadataForm::showFilesAgain(const QStringList &pictures, const QString &key, const QString &typed)
{
    unsavedKey = key;
    unsavedText = typed;
    strip->rereadRatings(pictures);
}

void MetadataForm::commit(Field &field)
{
    if (field.filling || paths.isEmpty())
        return;
    const QString raw = field.editorValue();
    const QString value = raw.trimmed();
    // Leaving a field without a change ends here, so moving through the form with Tab writes no
    // files.
    if (value == field.shown.trimmed())
        return;
    // An empty mixed field leaves each picture's own value; it is not a request to clear them all.
    if (field.mixed && (value.isEmpty() || value == QLatin1String("(mixed)")))
        return;
    // An emptied field yields an empty list. A multi-line text keeps its outer spaces and line
    // breaks, since raw is used for it; a single line is trimmed, so " Lake " is saved as "Lake".
    QStringList values;
    if (field.kind == 3)
        values = metadatarows::listItems(value, true);
    else if (!value.isEmpty())
        values = {field.kind == 2 ? raw : value};
    // The rejected text stays in the field with shown unchanged, so the next end of an edit there
    // checks it again.
    if (field.key == QLatin1String("gps") && !value.isEmpty() && !metadatarows::gpsTextValid(value)) {
        statusLine->setText(QStringLiteral(
            "<span style='color:#e06a5a'>GPS takes two numbers, as 41.4610, -80.8063.</span>"));
        return;
    }
    // Set before the save is queued, not after it, so that a second signal for the same edit finds
    // nothing changed and doesn't queue the value twice.
    field.shown = value;
    field.mixed = false;
    statusLine->setText(QStringLiteral("Saving…"));
    // The save can outlast the form and the strip, and each may go without the other, so both are
    // guarded. If the strip is gone, the facts asked for below come back empty.
    QPointer<MetadataForm> guard(this);
    QPointer<Filmstrip> stripGuard(strip);
    metadata::saveFormField(
        paths, {{field.key, values}},
        [stripGuard](const QString &path) {
            return stripGuard ? stripGuard->factsOf(path) : library::Facts();
        },
        window(),
        [guard, stripGuard, asked = paths, key = field.key, value](const QStringList &written) {
            // asked is a copy from the time of the commit, since the form may show other pictures
            // by now. With three asked and three written, the strip re-reads those three here.
            // With two written, this step is skipped while the form lives and showFilesAgain()
            // re-reads all three; with the form gone, just the two are read.
            const bool allWritten = std::all_of(asked.begin(), asked.end(),
                                                [&](const QString &path) { return written.contains(path); });
            if (!written.isEmpty() && stripGuard && (allWritten || !guard))
                stripGuard->rereadRatings(written);
            if (!guard)
                return;
            // One re-read of them all, so that one fill shows the written
            // values and the files' own together.
            if (!allWritten && stripGuard)
                guard->showFilesAgain(asked, key, value);
            // With nothing written, the "Saving…" note is taken away and no success is reported.
            if (written.isEmpty())
                guard->statusLine->clear();
            else
                guard->statusLine->setText(QStringLiteral("Saved to %1 file%2.")
                                               .arg(written.size())
                                               .arg(written.size() == 1 ? "" : "s"));
        });
}

void MetadataForm::keyPressEvent(QKeyEvent *event)
{
    // Return in a field ends its edit there (the field commits it); it must
    // not go on to the browse view, where Return opens the picture for editing.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Ends the edit of a multi-line box when the focus leaves or on Ctrl+Return; a plain Return stays
// a line break. Doing both in turn is harmless, as commit() finds no change the second time.
bool MetadataForm::eventFilter(QObject *watched, QEvent *event)
{
    if (auto *plain = qobject_cast<QPlainTextEdit *>(watched)) {
        bool commitNow = event->type() == QEvent::FocusOut;
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            commitNow = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                        (key->modifiers() & Qt::ControlModifier);
        }
        if (commitNow)
            for (const auto &field : fields)
                if (field->editor == plain)
                    commit(*field);
    }
    // The event is watched, not consumed, so the editor still handles its own keys and focus
    // changes.
    return QWidget::eventFilter(watched, event);
}
