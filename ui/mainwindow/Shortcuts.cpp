// The user's own keys for the menu commands: their paths, the stored keys
// applied at start, and the Keyboard Shortcuts dialog.

#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/ShortcutPaths.h"

#include "platform/AppSettings.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace shortcutpaths {

// Names each menu command by its path through the menus and lets a stored key under that path
// replace the built-in ones. shortcutCommands walks the menu bar and gives the pairs of path and
// action that both applyShortcutOverrides and shortcutsDialog work on. applyShortcutOverrides has
// to run first, while the actions still carry their built-in keys, because it records these in
// properties that the dialog reads when restoring and saving. A changed path no longer finds its
// stored key.
QString plainActionText(const QString &text)
{
    QString plain = text;
    plain.remove(QLatin1Char('&'));
    // U+2026 is the ellipsis, so "&Open…" becomes "Open".
    plain.remove(QChar(0x2026));
    return plain.trimmed();
}

QString commandText(const QAction *action)
{
    // The stable text wins over the visible one, which may change while the program runs and would
    // take the settings path with it.
    const QVariant stable = action->property(stableTextProperty);
    return stable.isValid() ? stable.toString() : action->text();
}

QList<QKeySequence> chosenKeys(const QList<QKeySequence> &builtIn, const QKeySequence &chosen)
{
    const QKeySequence first = builtIn.isEmpty() ? QKeySequence() : builtIn.first();
    // With F and Ctrl+F built in, choosing F gives both back, choosing G gives G alone, and an
    // empty key gives none. A command without built-in keys compares as empty.
    if (chosen == first)
        return builtIn;
    if (chosen.isEmpty())
        return {};
    return {chosen};
}

QKeySequence firstKeyOnly(const QKeySequence &sequence)
{
    // Indexing an empty sequence is out of range, hence the test. "Ctrl+K, Ctrl+B" becomes Ctrl+K.
    return sequence.isEmpty() ? QKeySequence() : QKeySequence(sequence[0]);
}

} // namespace shortcutpaths

QList<QAction *> MainWindow::shortcutActions() const
{
    QList<QAction *> list;
    for (const auto &entry : shortcutCommands())
        list.append(entry.second);
    return list;
}

QList<std::pair<QString, QAction *>> MainWindow::shortcutCommands() const
{
    using shortcutpaths::commandText;
    using shortcutpaths::plainActionText;
    QList<std::pair<QString, QAction *>> list;
    // A std::function, because the lambda calls itself for submenus. The prefix grows on the way
    // down, giving paths such as "File > Export > Name".
    std::function<void(QMenu *, const QString &)> visit = [&](QMenu *menu, const QString &prefix) {
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            if (QMenu *sub = action->menu()) {
                // The presets menu is left out here and at the top level, so its entries get no
                // path and no row in the dialog.
                if (sub != presetsMenu)
                    visit(sub, prefix + plainActionText(action->text()) + QStringLiteral(" > "));
                continue;
            }
            if (!action->text().isEmpty())
                list.append({prefix + plainActionText(commandText(action)), action});
        }
    };
    for (QAction *top : menuBar()->actions())
        if (QMenu *menu = top->menu(); menu && menu != presetsMenu)
            visit(menu, plainActionText(top->text()) + QStringLiteral(" > "));
    return list;
}

void MainWindow::applyShortcutOverrides()
{
    for (const auto &[path, action] : shortcutCommands()) {
        // Recorded before any stored key is applied. Afterwards, the user's key would pass for the
        // built-in one.
        action->setProperty("defaultShortcut", QVariant::fromValue(action->shortcut()));
        action->setProperty(shortcutpaths::builtInKeysProperty, QVariant::fromValue(action->shortcuts()));
        const QVariant stored = appSettings()->value(QStringLiteral("shortcuts/") + path);
        // No entry means the built-in keys stay. An entry with empty text is still valid and
        // leaves the command without a key.
        if (!stored.isValid())
            continue;
        action->setShortcuts(shortcutpaths::chosenKeys(
            action->shortcuts(), QKeySequence(stored.toString(), QKeySequence::PortableText)));
    }
}

void MainWindow::shortcutsDialog()
{
    // Row i of the table, editors[i] and commands[i] belong together throughout, so the rows must
    // stay in this order.
    const QList<std::pair<QString, QAction *>> commands = shortcutCommands();
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    dialog.resize(620, 640);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(noteLabel(
        QStringLiteral(
            "Every menu command and its key. Click a key and press the new one; clear it to leave the "
            "command without a key. A key two commands share works for neither, and is marked. [ and ] "
            "also size the brush, and Alt erases, while a brush is in use."),
        &dialog));
    auto *filter = new QLineEdit(&dialog);
    filter->setPlaceholderText(QStringLiteral("Find a command…"));
    filter->setClearButtonEnabled(true);
    layout->addWidget(filter);
    auto *table = new QTableWidget(int(commands.size()), 2, &dialog);
    table->setHorizontalHeaderLabels({QStringLiteral("Command"), QStringLiteral("Key")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table->setColumnWidth(1, 190);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    QPushButton *restore =
        buttons->addButton(QStringLiteral("Restore Defaults"), QDialogButtonBox::ResetRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    QList<QKeySequenceEdit *> editors;
    // Compares each key with those of the other rows; empty keys never clash. It reads the item in
    // column 0, so that item must exist before its editor joins the list. Capturing locals by
    // reference works because the dialog runs and ends within this method.
    const auto markConflicts = [&] {
        for (int i = 0; i < editors.size(); ++i) {
            const QKeySequence k = editors[i]->keySequence();
            bool conflict = false;
            for (int j = 0; j < editors.size() && !k.isEmpty() && !conflict; ++j)
                conflict = j != i && editors[j]->keySequence() == k;
            table->item(i, 0)->setForeground(conflict ? QColor(255, 120, 100) : theme::textColor());
        }
    };
    for (int i = 0; i < commands.size(); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(commands[i].first));
        auto *editor = new QKeySequenceEdit(commands[i].second->shortcut());
        editor->setClearButtonEnabled(true);
        // One key combination: Qt 6.4 has no maximum sequence length, so a
        // longer sequence is cut to its first key as it is typed.
        connect(editor, &QKeySequenceEdit::keySequenceChanged, &dialog,
                [editor](const QKeySequence &sequence) {
                    // Setting the cut key sends the signal again, but with a count of 1, so it
                    // stops there.
                    if (sequence.count() > 1)
                        editor->setKeySequence(shortcutpaths::firstKeyOnly(sequence));
                });
        connect(editor, &QKeySequenceEdit::keySequenceChanged, &dialog, [&] { markConflicts(); });
        table->setCellWidget(i, 1, editor);
        editors.append(editor);
    }
    // The editors got their keys before they were connected, so the first marking has to be asked
    // for.
    markConflicts();
    connect(filter, &QLineEdit::textChanged, &dialog, [&](const QString &text) {
        const QString t = text.trimmed();
        // Rows are hidden, not removed, so the indexes still match and hidden rows are saved too.
        for (int i = 0; i < table->rowCount(); ++i)
            table->setRowHidden(i,
                                !t.isEmpty() && !table->item(i, 0)->text().contains(t, Qt::CaseInsensitive));
    });
    connect(restore, &QPushButton::clicked, &dialog, [&] {
        // Changes only the editors, and the conflict marks follow through their signals. Actions
        // and settings wait for Save.
        for (int i = 0; i < editors.size(); ++i)
            editors[i]->setKeySequence(commands[i].second->property("defaultShortcut").value<QKeySequence>());
    });
    // When a runner is set it stands in for exec. Any result but Accepted leaves actions and
    // settings untouched.
    if (shortcutsDialogRunner ? shortcutsDialogRunner(dialog) != QDialog::Accepted
                              : dialog.exec() != QDialog::Accepted)
        return;
    for (int i = 0; i < commands.size(); ++i) {
        const auto &[path, action] = commands[i];
        // Compared below with the action's first key, the one its editor started with, so an
        // untouched row doesn't lose a second key.
        const QKeySequence k = editors[i]->keySequence();
        // A row left as it was keeps every key its command has.
        if (k != action->shortcut())
            action->setShortcuts(shortcutpaths::chosenKeys(
                action->property(shortcutpaths::builtInKeysProperty).value<QList<QKeySequence>>(), k));
        const QString settingsKey = QStringLiteral("shortcuts/") + path;
        // The default is stored as no entry at all, which applyShortcutOverrides reads as keeping
        // the built-in keys. A cleared key differs from a non-empty default, so it is stored as
        // empty text and stays cleared at the next start.
        if (k == action->property("defaultShortcut").value<QKeySequence>())
            appSettings()->remove(settingsKey);
        else
            appSettings()->setValue(settingsKey, k.toString(QKeySequence::PortableText));
    }
}
