#pragma once
// The features overview: a layer over the whole main window that dims it and
// shows the slides one at a time in a centred card, then reports how it
// closed. Deletes itself when it closes.

#include "ui/tours/FeatureSlides.h"

#include <QList>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace features {

class Art;

enum class Closed : int { Skipped = 0, StartEditing = 1, TakeTour = 2 };

namespace detail {
// The page dots under the art: a pill for the slide shown, dots for the rest.
class Dots : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    int count = 0;
    int current = 0;

protected:
    void paintEvent(QPaintEvent *event) override;
};
} // namespace detail

class Overview : public QWidget {
    Q_OBJECT
public:
    Overview(QWidget *window, QList<Slide> slides, bool newFeatures, std::function<void(Closed)> onClosed);

    void start();
    void showSlide(int i);
    void placeCard();
    void finish(Closed how);

    // What tests read of the card.
    int currentIndex() const { return index; }
    QWidget *cardWidget() const { return card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *window;
    QList<Slide> slides;
    bool newFeatures;
    std::function<void(Closed)> onClosed;
    int index = 0;
    QWidget *card = nullptr;
    Art *art = nullptr;
    detail::Dots *dots = nullptr;
    QLabel *header = nullptr;
    QLabel *title = nullptr;
    QLabel *text = nullptr;
    QPushButton *back = nullptr;
    QPushButton *next = nullptr;
    QPushButton *skip = nullptr;
    QPushButton *startEditing = nullptr;
    QCheckBox *showAgain = nullptr;
};

} // namespace features
