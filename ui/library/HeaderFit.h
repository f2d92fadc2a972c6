#pragma once
// Keeps a header row of controls within its width. The row's stretchable
// parts give way first (a search box down to its minimum width, labels with
// an Ignored size policy); when the controls at their smallest still do not
// fit, the least important ones fold into a "more" menu, most important
// last, so every control stays reachable. A trailing hint shows only when it
// fits whole.

#include <QList>
#include <QObject>
#include <QString>

class QHBoxLayout;
class QLabel;
class QMenu;
class QSpacerItem;
class QToolButton;
class QWidget;

class HeaderFit : public QObject {
public:
    // The row must be the header's layout, filled through this object.
    HeaderFit(QWidget *header, QHBoxLayout *row);

    // Adds a control and the gap after it. A control with a fold rank of 0 or
    // more folds into the more menu, lower ranks first; there it stands as
    // an entry named menuText (its own text when empty), or, for a box of
    // buttons, as one entry per button.
    void add(QWidget *control, int gapAfter, int foldRank = -1, const QString &menuText = {});
    // The more button's place in the row, and the gap after it; the button
    // gets its menu here and shows only while something is folded.
    void addMoreButton(QToolButton *button, int gapAfter);
    // The hint at the row's end, shown only when it fits whole.
    void addHint(QLabel *hint);

    // The room a shrinking control (a label with an Ignored policy) asks
    // for: controls fold to give it that much; when all are folded and the
    // room is still short, the control shrinks below it.
    void setRoom(QWidget *control, int width);

    // Shows or hides a control for good (the owner's choice); a hidden one
    // neither takes room nor folds.
    void setWanted(QWidget *control, bool wanted);

    QToolButton *moreButton() const { return more; }
    bool folded(const QWidget *control) const;
    // The width the row needs with the first `foldCount` foldable controls
    // folded, the hint left out; with the rooms asked for, or without.
    int neededWidth(int foldCount, bool withRooms = false) const;
    // Folds and unfolds to the header's present width.
    void fit();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Slot {
        QWidget *control = nullptr;
        QSpacerItem *gap = nullptr;
        int gapWidth = 0;
        int foldRank = -1;
        QString menuText;
        bool wanted = true;
        int room = 0;
    };
    QList<const Slot *> foldOrder() const;
    bool shownAt(const Slot &slot, int foldCount) const;
    void setFolded(const Slot &slot, bool folded);
    void fillMenu();

    QWidget *header;
    QHBoxLayout *row;
    QList<Slot> items;
    QToolButton *more = nullptr;
    QMenu *moreMenu = nullptr;
    QLabel *hint = nullptr;
    int foldCount = 0;
    bool fitting = false;
};
