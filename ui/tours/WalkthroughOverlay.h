#pragma once
// The walkthrough: a layer over the whole main window that dims it, cuts a
// glowing hole over the current step's widget and explains it on a card
// beside the hole. Knows nothing of a tour's content; deletes itself when
// the tour ends.

#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace walkthrough {

struct Step {
    QString title;                     // plain text
    QString text;                      // rich text
    std::function<QWidget *()> target; // what the step points at; may be empty or return null
    bool showLogo = false;
    std::function<void()> prepare; // run each time the step opens, before target; may be empty
};

bool atStart();
void setAtStart(bool on);

// Where the card goes for a card of size `card` beside `hole` inside an
// overlay of size `overlay`: left, right, above or below the hole, the first
// that fits; over the hole's lower part when none does; centred without a
// hole.
QPoint cardPosition(QSize overlay, const QRectF &hole, QSize card);

namespace detail {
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

class Overlay : public QWidget {
    Q_OBJECT
public:
    Overlay(QWidget *window, std::vector<Step> steps);
    ~Overlay() override;

    void start();
    void showStep(int i);

    // What tests read.
    int currentIndex() const { return index; }
    QRectF holeRect() const { return hole; }
    QWidget *cardWidget() const { return card; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QRect targetRect() const;
    void placeCard();
    void followTarget();
    void keepKeys();
    void finish();

    QWidget *window;
    std::vector<Step> steps;
    int index = -1;
    QPointer<QWidget> target;
    QRectF hole;
    QRectF holeFrom;
    QRectF holeTo;
    QVariantAnimation *glide = nullptr;
    QWidget *card = nullptr;
    QLabel *header = nullptr;
    QLabel *logo = nullptr;
    QLabel *title = nullptr;
    QLabel *text = nullptr;
    detail::Dots *dots = nullptr;
    QPushButton *back = nullptr;
    QPushButton *next = nullptr;
    QPushButton *skip = nullptr;
    QCheckBox *showAgain = nullptr;
};

} // namespace walkthrough
