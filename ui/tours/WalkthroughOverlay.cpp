/*
 * Shows a guided tour as a dimming child widget over the main window, one step at a time. Next,
 * Back and the keys lead to showStep, which runs the step's preparation, fills the card, looks up
 * the target and starts the glide. The glide moves hole from holeFrom to holeTo; between glides a
 * timer measures the target again. Each change of hole is followed by placeCard, because the
 * card's position is worked out from it, and paintEvent draws whatever hole holds. start comes
 * first; finish closes and so deletes the overlay.
 */
#include "ui/tours/WalkthroughOverlay.h"

#include "platform/AppSettings.h"
#include "platform/TestSwitches.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace walkthrough {

namespace {

const QString kAtStart = QStringLiteral("walkthrough/atStart");

// %1 is the accent, %2 the text colour on it and %3 the hover shade, so the constructor must pass
// them in that order. The #next and #skip rules match by the object names given to cardButton.
const char *const kCardStyle =
    "#tourCard { background: #1e1e1e; border: 1px solid #3c3c3c; border-radius: 12px; }"
    "QLabel { background: transparent; }"
    "QPushButton { color: #e6e6e6; background: #2e2e2e; border: 1px solid #454545; border-radius: 6px; "
    "padding: 6px 14px; }"
    "QPushButton:hover { background: #383838; }"
    "QPushButton#next { color: %2; background: %1; border: 1px solid %1; font-weight: 600; }"
    "QPushButton#next:hover { background: %3; }"
    "QPushButton#skip { color: #9a9a9a; background: transparent; border: none; padding: 6px 4px; }"
    "QPushButton#skip:hover { color: #e6e6e6; }"
    "QCheckBox { color: #9a9a9a; }";

// hi when v is greater than hi, otherwise the greater of lo and v.
int clampTo(int v, int lo, int hi)
{
    // Unlike std::clamp this stays defined when hi is below lo, which happens when the card is
    // larger than the free area: clampTo(50, 16, 10) gives 10 and clampTo(5, 16, 10) gives 16.
    return v > hi ? hi : std::max(lo, v);
}

bool hasArea(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

QPushButton *cardButton(const QString &text, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (objectName)
        button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    // Clicking a button leaves the keyboard focus where it is, so the overlay goes on receiving
    // the arrow keys.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

bool atStart()
{
    return appSettings()->value(kAtStart, true).toBool();
}

void setAtStart(bool on)
{
    appSettings()->setValue(kAtStart, on);
}

// Works in overlay coordinates. Example: overlay 1000x700, hole 200x100 at (100, 200), card
// 400x240. On the left the card would start at x = 100 - 400 - 18 = -318, outside the area, so the
// right side is taken: x = 299 + 18 = 317, and y = 249 - 120 = 129 centres it on the hole.
QPoint cardPosition(QSize overlay, const QRectF &hole, QSize card)
{
    const QRect all(QPoint(0, 0), overlay);
    const QRect area = all.adjusted(16, 16, -16, -16);
    if (!hasArea(hole))
        return all.center() - QPoint(card.width() / 2, card.height() / 2);
    const QRect h = hole.toAlignedRect();
    // Clamping lets the card slide along the hole's side, so that near a corner of the window it
    // stays inside the 16 px margin instead of failing the fit test.
    const int y0 = clampTo(h.center().y() - card.height() / 2, area.top(), area.bottom() - card.height());
    const int x0 = clampTo(h.center().x() - card.width() / 2, area.left(), area.right() - card.width());
    const QPoint candidates[] = {
        {h.left() - card.width() - 18, y0},
        {h.right() + 18, y0},
        {x0, h.top() - card.height() - 18},
        {x0, h.bottom() + 18},
    };
    for (const QPoint &candidate : candidates)
        if (area.contains(QRect(candidate, card)))
            return candidate;
    // A target as large as the window: the card sits over its lower part.
    return {x0, clampTo(h.bottom() - card.height() - 40, area.top(), area.bottom() - card.height())};
}

namespace detail {

void Dots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // A long tour's strip is drawn narrower so that every dot stays inside
    // the width the card gives it.
    const double natural = 12.0 * std::max(0, count - 1) + 16.0;
    // For 22 steps the natural width is 12 * 21 + 16 = 268; in a 160 px strip the scale is about
    // 0.6, so the current dot is some 9.6 px wide and the others 3.6.
    const double scale = std::min(1.0, width() / natural);
    double x = 0;
    for (int k = 0; k < count; ++k) {
        const bool now = k == current;
        painter.setBrush(now           ? theme::accentColor()
                         : k < current ? QColor(120, 120, 120)
                                       : QColor(70, 70, 70));
        const double w = (now ? 16 : 6) * scale;
        painter.drawRoundedRect(QRectF(x, 2, w, 6), std::min(3.0, w / 2), 3);
        x += (now ? 22 : 12) * scale;
    }
}

} // namespace detail

Overlay::Overlay(QWidget *window_, std::vector<Step> steps_)
    : QWidget(window_), window(window_), steps(std::move(steps_))
{
    // close() in finish deletes the overlay with its card, animation and timer, so a pointer to it
    // must not be used after the tour.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    setGeometry(0, 0, window->width(), window->height());
    // Resizing the window does not resize a plain child, so eventFilter copies the new size.
    window->installEventFilter(this);

    card = new QWidget(this);
    card->setObjectName(QStringLiteral("tourCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(400);
    const QColor accent = theme::accentColor();
    card->setStyleSheet(QString::fromLatin1(kCardStyle)
                            .arg(accent.name(), theme::darkColor().name(), accent.lighter(112).name()));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(22, 18, 22, 16);
    column->setSpacing(10);

    auto *headerRow = new QHBoxLayout;
    header = new QLabel(card);
    header->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; font-weight: 700; letter-spacing: 1.5px;")
            .arg(accent.name()));
    dots = new detail::Dots(card);
    dots->count = int(steps.size());
    dots->setFixedHeight(10);
    dots->setMinimumWidth(std::min(12 * int(steps.size()) + 10, 160));
    dots->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    headerRow->addWidget(header);
    headerRow->addStretch(1);
    headerRow->addWidget(dots);
    column->addLayout(headerRow);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    logo = new QLabel(card);
    logo->setPixmap(QPixmap(QStringLiteral(":/branding/halvex.png"))
                        .scaled(44, 44, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    title = new QLabel(card);
    title->setWordWrap(true);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 19px; font-weight: 600;"));
    titleRow->addWidget(logo, 0, Qt::AlignVCenter);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    text = new QLabel(card);
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    text->setStyleSheet(QStringLiteral("color: #d0d0d0; font-size: 13px; line-height: 140%;"));
    column->addWidget(text);
    column->addSpacing(4);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    showAgain = new QCheckBox(QStringLiteral("Show when Halvex starts"), card);
    // Set before toggled is connected below, so loading the stored value does not write it back.
    showAgain->setChecked(atStart());
    showAgain->setToolTip(QStringLiteral("Help › Walkthrough brings it back any time."));
    skip = cardButton(QStringLiteral("Skip"), "skip", card);
    back = cardButton(QStringLiteral("Back"), nullptr, card);
    next = cardButton(QStringLiteral("Next"), "next", card);
    // The check box has a row of its own: beside three buttons ("Show me
    // around" is wide) the card's fixed width would cut its text.
    column->addWidget(showAgain);
    buttons->addStretch(1);
    buttons->addWidget(skip);
    buttons->addWidget(back);
    buttons->addWidget(next);
    column->addLayout(buttons);

    connect(showAgain, &QCheckBox::toggled, this, [](bool on) { setAtStart(on); });
    connect(skip, &QPushButton::clicked, this, [this] { finish(); });
    connect(back, &QPushButton::clicked, this, [this] { showStep(index - 1); });
    connect(next, &QPushButton::clicked, this, [this] {
        if (index + 1 < int(steps.size()))
            showStep(index + 1);
        else
            finish();
    });

    glide = new QVariantAnimation(this);
    glide->setDuration(320);
    glide->setEasingCurve(QEasingCurve::OutCubic);
    glide->setStartValue(0.0);
    glide->setEndValue(1.0);
    // Example: for x going from 100 to 300, halfway through the 320 ms the OutCubic curve gives t
    // = 0.875, so x = 275.
    connect(glide, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        const double t = value.toDouble();
        if (hasArea(holeFrom) && hasArea(holeTo))
            hole = QRectF(holeFrom.x() + (holeTo.x() - holeFrom.x()) * t,
                          holeFrom.y() + (holeTo.y() - holeFrom.y()) * t,
                          holeFrom.width() + (holeTo.width() - holeFrom.width()) * t,
                          holeFrom.height() + (holeTo.height() - holeFrom.height()) * t);
        else
            hole = holeTo; // a hole that comes or goes does not grow or shrink
        placeCard();
        update();
    });

    // A target that scrolls, moves or hides sends this overlay no event, so its place is polled,
    // about 16 times a second.
    auto *follow = new QTimer(this);
    follow->setInterval(60);
    connect(follow, &QTimer::timeout, this, [this] { followTarget(); });
    follow->start();
}

Overlay::~Overlay() = default;

void Overlay::start()
{
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    const int count = int(steps.size());
    bool ok = false;
    const int asked = testswitches::tourStep().value_or(QString()).toInt(&ok);
    // With 22 steps a requested index of 30 opens index 21, -3 opens 0, and text that is not a
    // whole number also opens 0.
    int first = ok ? asked : 0;
    if (first >= count)
        first = count - 1;
    if (first <= 0)
        first = 0;
    showStep(first);
}

void Overlay::showStep(int i)
{
    const int count = int(steps.size());
    // The Left key on the first step asks for index -1 and is ignored here, so callers need no
    // check of their own.
    if (i < 0 || i >= count)
        return;
    index = i;
    const Step &step = steps[i];
    if (step.prepare)
        step.prepare();
    // A step's preparation may focus a view of the window (the grid, the
    // browse view), which would then take Return and the arrows: the tour
    // keeps the keys.
    keepKeys();
    header->setText(QStringLiteral("STEP %1 OF %2").arg(i + 1).arg(count));
    dots->current = i;
    dots->update();
    logo->setVisible(step.showLogo);
    title->setText(step.title);
    text->setText(step.text);

    const bool last = i + 1 == count;
    back->setVisible(i > 0);
    next->setText(last     ? QStringLiteral("Done")
                  : i == 0 ? QStringLiteral("Show me around")
                           : QStringLiteral("Next"));
    skip->setVisible(!last);
    // Unticking emits toggled, which stores the setting as off. Ticking the box again on this step
    // stores it as on; Skip on an earlier step leaves the setting alone.
    if (last)
        showAgain->setChecked(false);

    // Held in a QPointer: if the widget is destroyed while the step is open, targetRect finds null
    // and the hole closes.
    target = step.target ? step.target() : nullptr;
    // Starts from the hole as it is drawn now, so a key pressed in mid-glide carries on from there
    // without a jump.
    holeFrom = hole;
    holeTo = QRectF(targetRect());
    card->adjustSize();
    // start() does nothing on a running animation, so it is stopped first to begin again from 0.
    glide->stop();
    glide->start();
    // The target may still move: a panel scrolls itself into view after
    // the step's preparation.
    QTimer::singleShot(220, this, [this] {
        keepKeys();
        followTarget();
    });
}

void Overlay::keepKeys()
{
    // A focused child, such as the check box, keeps the focus; when anything else or nothing has
    // it, the overlay takes it.
    QWidget *focus = QApplication::focusWidget();
    if (isVisible() && focus != this && !isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

QRect Overlay::targetRect() const
{
    // window is the member here, which hides QWidget::window(). A dock floating in its own
    // top-level window fails the last test and gets no hole.
    if (!target || !target->isVisible() || target->window() != window->window())
        return {};
    // Global coordinates let the target be cut by each ancestor in turn, so a part scrolled out of
    // view does not count.
    QRect shown(target->mapToGlobal(QPoint(0, 0)), target->size());
    for (QWidget *parent = target->parentWidget(); parent && parent != window;
         parent = parent->parentWidget())
        shown &= QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    if (shown.width() < 8 || shown.height() < 8)
        return {};
    // A 250x600 panel at (0, 40) in a 1000x700 overlay grows to 266x616 at (-8, 32) and is then
    // cut to 254x616 at (4, 32), which keeps the outline inside the window.
    const QRect local(mapFromGlobal(shown.topLeft()), shown.size());
    return local.adjusted(-8, -8, 8, 8) & rect().adjusted(4, 4, -4, -4);
}

void Overlay::placeCard()
{
    QSize size = card->sizeHint();
    size.setWidth(std::max(size.width(), 400));
    // The card is fixed at 400 px wide: place it at the size it will have,
    // not at a wider hint that long words may ask for.
    size = size.boundedTo(card->maximumSize());
    // Wrapped text is as tall as it needs at that width, which the plain size
    // hint does not know: a long step would lose its last lines.
    if (card->hasHeightForWidth())
        size.setHeight(std::max(size.height(), card->heightForWidth(size.width())));
    card->setGeometry(QRect(cardPosition(this->size(), hole, size), size));
}

void Overlay::followTarget()
{
    // The animation owns the hole while it runs; a target that moved meanwhile is caught by the
    // first tick after it ends.
    if (glide->state() == QAbstractAnimation::Running)
        return;
    const QRectF measured(targetRect());
    if (measured == holeTo)
        return;
    holeTo = hole = measured;
    placeCard();
    update();
}

// Skip, Done and Escape all end here. The deletion asked for by WA_DeleteOnClose happens later, in
// the event loop, so the filter goes first and no resize is handled in between.
void Overlay::finish()
{
    window->removeEventFilter(this);
    close();
}

bool Overlay::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the window handles its own resize, so the target may still be at its
    // old place; the timer corrects the hole afterwards.
    if (watched == window && event->type() == QEvent::Resize) {
        setGeometry(0, 0, window->width(), window->height());
        holeTo = QRectF(targetRect());
        hole = holeTo;
        placeCard();
    }
    return QWidget::eventFilter(watched, event);
}

void Overlay::mousePressEvent(QMouseEvent *event)
{
    // The hole is only painted, so clicks inside it land here too; accepting them keeps them from
    // passing on to the window.
    event->accept();
    setFocus(Qt::OtherFocusReason);
}

void Overlay::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
        // Goes through the button so that the keys also end the tour on the last step.
        next->click();
        break;
    case Qt::Key_Left:
        showStep(index - 1);
        break;
    case Qt::Key_Escape:
        finish();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Overlay::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath dimmed;
    dimmed.addRect(rect());
    const bool open = hasArea(hole);
    if (open) {
        QPainterPath cut;
        cut.addRoundedRect(hole, 10, 10);
        dimmed = dimmed.subtracted(cut);
    }
    painter.fillPath(dimmed, QColor(0, 0, 0, 165));
    if (!open)
        return;
    painter.setBrush(Qt::NoBrush);
    QColor glow = theme::accentColor();
    // Widest and faintest first: pen widths 10, 8, 6 and 4 with alpha 18, 36, 54 and 72. The
    // strokes overlap towards the edge, so the glow is strongest there, under the solid 2 px line.
    for (int n = 4; n >= 1; --n) {
        glow.setAlpha(90 - 18 * n);
        painter.setPen(QPen(glow, 2 * n + 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRoundedRect(hole, 10, 10);
    }
    painter.setPen(QPen(theme::accentColor(), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRoundedRect(hole, 10, 10);
}

} // namespace walkthrough
