#pragma once
// The New Pictures Open With dialog: the film, the paper or the lab scanner
// that every picture never edited opens with in Film Edit. It only gathers
// the choice; the Document stores it.

#include "film/FilmPack.h"

#include <QDialog>

#include <vector>

class Document;
class QComboBox;
class QDialogButtonBox;

namespace newpictures {

// One row of the Film box: an offered stock, and whether a separator comes
// before it because its type starts a new section.
struct FilmRow {
    StockInfo info;
    bool separatorBefore = false;
};

// The offered films in index order, grouped by type: a non-empty type that
// differs from the last recorded one starts a section (except on the first
// row); an empty type stays in the section before it.
std::vector<FilmRow> filmRows(const std::vector<StockInfo> &filming);

} // namespace newpictures

class NewPicturesDialog : public QDialog {
public:
    NewPicturesDialog(Document &document, QWidget *parent);

    QComboBox *filmBox() const { return films; }
    QComboBox *paperBox() const { return papers; }
    QComboBox *scannerBox() const { return scanners; }
    QDialogButtonBox *buttonBox() const { return buttons; }

    // The ids of the current items (empty for an item without one).
    QString filmId() const;
    QString paperId() const;
    QString scannerId() const;

private:
    void selectInitialItems(const Document &document);
    void applyScannerRule();

    QComboBox *films;
    QComboBox *papers;
    QComboBox *scanners;
    QDialogButtonBox *buttons;
};

// Runs the dialog over the window and stores the choice when accepted.
void newPicturesDialog(Document &document, QWidget *window);
