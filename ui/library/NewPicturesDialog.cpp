/*
 * Builds the dialog that picks a film, and a paper or a lab scanner, for new pictures, and stores
 * the answer in the document. The boxes are filled from the film pack and the scanner list with an
 * id as each item's data, then set from the document's present choice, and the ids are read back
 * from the current items. Choosing a scanner disables the paper box without changing its item.
 * Nothing is written to the document until the dialog has been accepted.
 */
#include "ui/library/NewPicturesDialog.h"

#include "document/Document.h"
#include "film/Scanners.h"
#include "ui/Section.h"
#include "ui/Theme.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace newpictures {

std::vector<FilmRow> filmRows(const std::vector<StockInfo> &filming)
{
    std::vector<FilmRow> rows;
    QString section;
    // Types A, A, empty, B give four rows, with a separator before B alone. A stock that is not
    // offered is skipped before its type is looked at, so a section with no offered stock leaves
    // no separator behind.
    for (const StockInfo &info : filming) {
        if (!info.offeredAsFilm())
            continue;
        bool separator = false;
        if (!info.type.isEmpty() && info.type != section) {
            separator = !rows.empty();
            section = info.type;
        }
        rows.push_back({info, separator});
    }
    return rows;
}

} // namespace newpictures

namespace {

QString idOf(const QComboBox *box)
{
    // With no current item the data is an invalid QVariant, which reads as an empty string.
    return box->currentData().toString();
}

// The item whose id equals the given one exactly; the first item otherwise.
void selectId(QComboBox *box, const QString &id)
{
    // An empty id is not searched for and falls to the first item, which in the paper and scanner
    // boxes is the one without an id.
    const int found =
        id.isEmpty() ? -1 : box->findData(id, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(found >= 0 ? found : (box->count() > 0 ? 0 : -1));
}

} // namespace

NewPicturesDialog::NewPicturesDialog(Document &document, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("New Pictures Open With"));
    auto *column = new QVBoxLayout(this);

    auto *heading = new QLabel(QStringLiteral("A film, and a paper or a scanner, for every new picture"));
    heading->setFont(theme::headingFont());
    column->addWidget(heading);
    column->addWidget(noteLabel(QStringLiteral("Each picture you open for the first time starts on these, in "
                                               "the lab. Pictures you have edited keep their own.")));

    const FilmPack &pack = document.films();
    films = new QComboBox;
    // Separators take up places in the box, so a row's number here is not its index there. Items
    // are found by id for that reason.
    for (const newpictures::FilmRow &row : newpictures::filmRows(pack.filming)) {
        if (row.separatorBefore)
            films->insertSeparator(films->count());
        films->addItem(row.info.name, row.info.stock);
    }
    papers = new QComboBox;
    papers->addItem(QStringLiteral("The film's paper"), QString());
    papers->insertSeparator(papers->count());
    for (const StockInfo &info : pack.printing)
        papers->addItem(info.name, info.stock);
    scanners = new QComboBox;
    scanners->addItem(QStringLiteral("None: printed on the paper"), QString());
    scanners->insertSeparator(scanners->count());
    for (const LabScanner &scanner : labScanners())
        scanners->addItem(scanner.name, scanner.id);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Film"), films);
    form->addRow(QStringLiteral("Paper"), papers);
    form->addRow(QStringLiteral("Lab scanner"), scanners);
    column->addLayout(form);
    column->addWidget(noteLabel(QStringLiteral(
        "A scanner is for a color negative: the picture as the lab's scan of it, in place of a "
        "print. Slides, instant prints and black and white film open as they always do.")));

    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Use These"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setMinimumWidth(420);

    // The items are set before the signal is connected, so the scanner rule is applied once by
    // hand here. After that it follows changes of the scanner box.
    selectInitialItems(document);
    applyScannerRule();
    connect(scanners, &QComboBox::currentIndexChanged, this, [this] { applyScannerRule(); });
}

void NewPicturesDialog::selectInitialItems(const Document &document)
{
    // The saved recipe counts in mode 2 alone. In another mode the film comes from the current
    // look, and the paper and scanner boxes stay on their first items.
    const bool stored = document.newPicturesModeNow() == 2;
    const Recipe &saved = document.newPicturesFilmRecipe();
    // A saved recipe without a film also falls back to the film of the current look, while its
    // paper and scanner are still used below.
    const std::string &film =
        stored && !saved.filmStock.empty() ? saved.filmStock : document.currentLook().recipe.filmStock;
    selectId(films, QString::fromStdString(film));
    if (!stored)
        return;
    selectId(papers, QString::fromStdString(saved.printStock));
    // An unset scanFilm counts as false. The scanner box then shows its first item, even if
    // labScan holds an id.
    selectId(scanners, saved.scanFilm.value_or(false) ? QString::fromStdString(saved.labScan) : QString());
}

// A scanner takes the place of the print, so no paper while one is chosen.
void NewPicturesDialog::applyScannerRule()
{
    // Disabling keeps the current item, so going back to no scanner brings back the same paper,
    // and paperId() still returns it in the meantime.
    papers->setEnabled(scannerId().isEmpty());
}

QString NewPicturesDialog::filmId() const
{
    return idOf(films);
}

QString NewPicturesDialog::paperId() const
{
    return idOf(papers);
}

QString NewPicturesDialog::scannerId() const
{
    return idOf(scanners);
}

void newPicturesDialog(Document &document, QWidget *window)
{
    NewPicturesDialog dialog(document, window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The paper goes as the box shows it even while a scanner disables it.
    document.setNewPicturesFilm(dialog.filmId(), dialog.paperId(), dialog.scannerId());
    // The choice is for pictures that open in Film Edit, so accepting it also turns that on for
    // new pictures.
    document.setNewPicturesFilmEdit(true);
}
