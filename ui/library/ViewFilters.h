#pragma once
// The two event filters of the strip's views: a right click on a tile keeps
// the selection and the open picture as they are for the picture menu, and
// plain keys on a grid view (and on the strip while browsing) rate and label
// the selection.

#include <QObject>

class Filmstrip;
class QAbstractItemView;

class KeepChoice : public QObject {
public:
    explicit KeepChoice(QAbstractItemView *view);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *view;
};

class RateKeys : public QObject {
public:
    // Browsing: only while the strip browses (the window's own keys serve
    // the Edit page).
    enum class When { Always, Browsing };
    explicit RateKeys(Filmstrip *strip, When when = When::Always);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Filmstrip *strip;
    When when;
};
