#pragma once
// The type-to-find pop-up of the filter rule bar: a line edit over a list of
// entries, optionally under headings and with counts; typing narrows the
// list to the entries holding every typed word, and a click or Return emits
// the entry's value and closes the pop-up.

#include <QFrame>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;

class SearchPopup : public QFrame {
    Q_OBJECT
public:
    struct Entry {
        QString text;
        QString value;
        int count = -1; // negative: none shown
        bool header = false;
    };

    explicit SearchPopup(QWidget *parent);

    void refill();
    void popUnder(QWidget *anchor);
    void pick(int row);
    // The height for the rows listed now (at most 14 of 22 px).
    int neededHeight() const;

    QLineEdit *edit;
    QLabel *note;
    QListWidget *list;
    std::vector<Entry> entries;
    bool offerTyped = false;

signals:
    void picked(const QString &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
