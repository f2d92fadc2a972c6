/*
 * Works out new names for a batch of pictures and runs the dialog that shows them and carries them
 * out. A change of pattern or start number runs the preview again, which refills the table and the
 * list of old and new paths. Accepting the dialog hands that same list to the library, so what is
 * renamed is what the table last showed. The Rename button stays off while a target is taken, and
 * the caller gets back what was really renamed.
 */
#include "ui/library/RenameDialog.h"

#include "platform/AppSettings.h"
#include "ui/Theme.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

// Renames nothing: it works out the rows and, when pairs is not null, appends full old and new
// paths in the same order. It does not empty pairs first, so a caller that runs it again must
// clear the list itself. A picture's row comes first and its companions' rows follow it, so there
// can be more rows than paths.
QList<RenamePreviewRow> renamePreview(const QStringList &paths, const QString &pattern, int start,
                                      QList<QPair<QString, QString>> *pairs,
                                      const RenameCompanions &companions)
{
    QList<RenamePreviewRow> rows;
    // One width for the whole batch, taken from the count and the start, so the numbers line up
    // from first to last.
    const int width = metadata::renameNumberWidth(int(paths.size()), start);
    QSet<QString> produced;
    const auto add = [&](const QFileInfo &old, const QString &name) {
        const QString target = old.absolutePath() + QLatin1Char('/') + name;
        if (pairs)
            pairs->append({old.absoluteFilePath(), target});
        const QString folded = target.toLower();
        // A name is taken when an earlier row produced it, compared in lower case, or when a file
        // already has it. A picture that keeps its exact path is let through, since the file found
        // there is itself. Of two rows that produce the same name, the second is the one marked.
        const bool taken =
            produced.contains(folded) || (target != old.absoluteFilePath() && QFileInfo::exists(target));
        produced.insert(folded);
        rows.append({old.fileName(), name, taken});
    };
    for (int i = 0; i < paths.size(); ++i) {
        const QFileInfo old(paths[i]);
        const QString name = metadata::expandRenamePattern(pattern, paths[i], start + i, width);
        add(old, name);
        // Cuts the last suffix alone, so dots inside the name survive: "Trip 1.5.dng" gives "Trip
        // 1.5", and a companion ending in JPG becomes "Trip 1.5.JPG" in its own folder.
        const QString base = QFileInfo(name).completeBaseName();
        for (const QString &companion : companions.value(paths[i])) {
            const QFileInfo file(companion);
            add(file, base + QLatin1Char('.') + file.suffix());
        }
    }
    return rows;
}

metadata::Renamed renameDialog(const QStringList &paths, QWidget *parent, const RenameCompanions &companions)
{
    if (paths.isEmpty())
        return {};
    QDialog dialog(parent);
    dialog.setWindowTitle(
        QStringLiteral("Rename %1 Picture%2").arg(paths.size()).arg(paths.size() == 1 ? "" : "s"));
    dialog.resize(720, 520);
    auto *column = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    auto *pattern = new QLineEdit(
        appSettings()->value("library/renamePattern", QStringLiteral("{date} {name}")).toString());
    auto *start = new QSpinBox;
    start->setRange(0, 999999);
    start->setValue(1);
    form->addRow(QStringLiteral("New name"), pattern);
    form->addRow(QStringLiteral("{n} starts at"), start);
    column->addLayout(form);
    auto *hint = new QLabel("{name} the name it has, {n} a number in order, {date} the day it was taken "
                            "(2024-06-30), {camera} the "
                            "camera. Its sidecars and its Halvex edits are renamed with it. ORVIK sees a "
                            "renamed picture as moved; its "
                            "metadata goes with it in the file and the sidecar.");
    hint->setWordWrap(true);
    hint->setFont(theme::smallFont());
    hint->setStyleSheet("QLabel { color: #9a9a9a; }");
    column->addWidget(hint);
    auto *table = new QTableWidget(int(paths.size()), 2);
    table->setObjectName(QStringLiteral("renamePreview"));
    table->setHorizontalHeaderLabels({QStringLiteral("Now"), QStringLiteral("Will be")});
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    column->addWidget(table, 1);
    auto *status = new QLabel;
    status->setFont(theme::smallFont());
    column->addWidget(status);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
    QPushButton *rename = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);

    QList<QPair<QString, QString>> pairs;
    // Pairs, rows and the button's state are made together here, so they agree whenever the user
    // can press Rename. It captures the locals by reference, which holds because exec() below
    // returns before they go out of scope.
    auto refreshRenamePreview = [&] {
        pairs.clear();
        const QList<RenamePreviewRow> rows =
            renamePreview(paths, pattern->text(), start->value(), &pairs, companions);
        // The table was made with a row for each path; companions add rows, so the count is set
        // anew.
        table->setRowCount(int(rows.size()));
        int taken = 0;
        for (int i = 0; i < rows.size(); ++i) {
            table->setItem(i, 0, new QTableWidgetItem(rows[i].now));
            auto *item = new QTableWidgetItem(rows[i].willBe +
                                              (rows[i].taken ? QStringLiteral("   (taken)") : QString()));
            if (rows[i].taken) {
                item->setForeground(QColor(230, 90, 80));
                ++taken;
            }
            table->setItem(i, 1, item);
        }
        // A pattern of nothing but spaces also keeps the button off, though no message says so.
        rename->setEnabled(taken == 0 && !pattern->text().trimmed().isEmpty());
        status->setText(
            taken ? QStringLiteral("%1 name(s) are taken or the same twice: add {n} or {name}.").arg(taken)
                  : QString());
    };
    QObject::connect(pattern, &QLineEdit::textChanged, &dialog, refreshRenamePreview);
    QObject::connect(start, &QSpinBox::valueChanged, &dialog, refreshRenamePreview);
    // Nothing has been typed yet, so the first preview, and the pairs with it, must be made by
    // hand.
    refreshRenamePreview();
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // Stored once the dialog is accepted, so a cancelled try leaves the remembered pattern alone.
    appSettings()->setValue("library/renamePattern", pattern->text());
    QStringList failures;
    // The batch can succeed in part: renamed holds what went through, failures the messages for
    // the rest, and both may be filled.
    const metadata::Renamed renamed = metadata::renamePictures(pairs, &failures);
    if (!renamed.isEmpty())
        metadata::rememberRename(renamed);
    // Shows at most twelve messages, which keeps the box a readable size after a large batch.
    if (!failures.isEmpty())
        QMessageBox::warning(parent, QStringLiteral("Rename"),
                             QStringLiteral("Some were left as they were:\n\n") +
                                 failures.mid(0, 12).join('\n'));
    return renamed;
}
