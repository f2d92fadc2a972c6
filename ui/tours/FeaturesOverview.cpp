/*
 * Builds a dimming layer over its window with a single card, whose widgets are refilled for each
 * slide, and turns clicks and keys into slide changes or a closing answer. The constructor only
 * assembles the widgets; start() shows the layer and fills it through showSlide(), which alone
 * moves index and keeps header, dots, texts, picture and buttons in step with it. showSlide() ends
 * in placeCard(), which also runs when the window is resized. The buttons and Escape leave through
 * finish(), which closes the layer and then passes the Closed value to the callback.
 */
#include "ui/tours/FeaturesOverview.h"

#include "ui/Theme.h"
#include "ui/tours/SlideArt.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace features {

namespace detail {

// The current slide's pill is 16 pixels wide and the others 6, with gaps of 6. For 15 slides the
// row ends at 14 * 12 + 16 = 184, inside the 190 the constructor reserves, so change these sizes
// together with its setFixedSize().
void Dots::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    double x = 0;
    for (int n = 0; n < count; ++n) {
        const double width = n == current ? 16 : 6;
        painter.setBrush(n == current  ? theme::accentColor()
                         : n < current ? QColor(120, 120, 120)
                                       : QColor(70, 70, 70));
        painter.drawRoundedRect(QRectF(x, 2, width, 6), 3, 3);
        x += width + 6;
    }
}

} // namespace detail

namespace {

// %1 is the accent, %2 the ink on it and %3 the hover shade. The # selectors match object names:
// renaming featuresCard, next or skip in the code silently drops its style.
const char *const kCardStyle =
    "#featuresCard { background: #1b1b1b; border: 1px solid #3a3a3a; border-radius: 16px; }"
    "QLabel { background: transparent; }"
    "QPushButton { color: #e6e6e6; background: #2e2e2e; border: 1px solid #454545; border-radius: 7px; "
    "padding: 8px 18px; font-size: 13px; }"
    "QPushButton:hover { background: #383838; }"
    "QPushButton#next { color: %2; background: %1; border: 1px solid %1; font-weight: 600; }"
    "QPushButton#next:hover { background: %3; }"
    "QPushButton#skip { color: #9a9a9a; background: transparent; border: none; padding: 8px 6px; }"
    "QPushButton#skip:hover { color: #e6e6e6; }"
    "QCheckBox { color: #9a9a9a; }";

QPushButton *cardButton(const QString &text, const char *objectName, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    if (objectName)
        button->setObjectName(QLatin1String(objectName));
    button->setCursor(Qt::PointingHandCursor);
    // Buttons take no focus, so after a click the keys still reach Overview::keyPressEvent().
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

Overview::Overview(QWidget *window_, QList<Slide> slides_, bool newFeatures_,
                   std::function<void(Closed)> onClosed_)
    : QWidget(window_), window(window_), slides(std::move(slides_)), newFeatures(newFeatures_),
      onClosed(std::move(onClosed_))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(0, 0, window->width(), window->height());
    // Qt does not resize a child with its parent, so the filter watches the window's resizes.
    window->installEventFilter(this);

    card = new QWidget(this);
    card->setObjectName(QStringLiteral("featuresCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    const QColor accent = theme::accentColor();
    card->setStyleSheet(QString::fromLatin1(kCardStyle)
                            .arg(accent.name(), theme::darkColor().name(), accent.lighter(112).name()));

    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(22, 22, 22, 18);
    column->setSpacing(12);
    art = new Art(card);
    column->addWidget(art, 0, Qt::AlignHCenter);
    column->addSpacing(4);

    auto *headerRow = new QHBoxLayout;
    header = new QLabel(card);
    header->setStyleSheet(
        QStringLiteral("color: %1; font-size: 10px; font-weight: 700; letter-spacing: 1.5px;")
            .arg(accent.name()));
    dots = new detail::Dots(card);
    dots->count = int(slides.size());
    dots->setFixedSize(12 * int(slides.size()) + 10, 10);
    headerRow->addWidget(header);
    headerRow->addStretch();
    headerRow->addWidget(dots);
    column->addLayout(headerRow);

    title = new QLabel(card);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 24px; font-weight: 600;"));
    column->addWidget(title);
    text = new QLabel(card);
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    text->setMinimumHeight(64);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setStyleSheet(QStringLiteral("color: #d0d0d0; font-size: 14px;"));
    column->addWidget(text);

    showAgain = new QCheckBox(newFeatures ? QStringLiteral("Show new features after updates")
                                          : QStringLiteral("Show when Halvex starts"),
                              card);
    // Set before the connection below, so loading the stored choice does not write it back.
    showAgain->setChecked(newFeatures ? features::newAfterUpdate() : features::atStart());
    connect(showAgain, &QCheckBox::toggled, this, [this](bool on) {
        if (newFeatures)
            setNewAfterUpdate(on);
        else
            setAtStart(on);
    });
    skip = cardButton(QStringLiteral("Skip"), "skip", card);
    back = cardButton(QStringLiteral("Back"), nullptr, card);
    startEditing = cardButton(QStringLiteral("Start Editing"), nullptr, card);
    next = cardButton(QStringLiteral("Next"), "next", card);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(showAgain);
    buttons->addStretch();
    buttons->addWidget(skip);
    buttons->addWidget(back);
    buttons->addWidget(startEditing);
    buttons->addWidget(next);
    column->addLayout(buttons);

    connect(skip, &QPushButton::clicked, this, [this] { finish(Closed::Skipped); });
    connect(back, &QPushButton::clicked, this, [this] { showSlide(index - 1); });
    connect(startEditing, &QPushButton::clicked, this, [this] { finish(Closed::StartEditing); });
    connect(next, &QPushButton::clicked, this, [this] {
        if (index + 1 < slides.size())
            showSlide(index + 1);
        else
            finish(newFeatures ? Closed::StartEditing : Closed::TakeTour);
    });
}

// Needs at least one slide: with an empty list showSlide() rejects 0, and the card is neither
// filled nor placed.
void Overview::start()
{
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    showSlide(0);
}

void Overview::showSlide(int i)
{
    const int count = int(slides.size());
    // The Left key relies on this check: on the first slide it asks for -1 and nothing happens.
    if (i < 0 || i >= count)
        return;
    index = i;
    const QString dot = QStringLiteral("  ·  ");
    // The two-argument arg() fills %1 and %2 together, and each later call fills the lowest marker
    // left: version 0.9.8 on the first of 3 slides ends in "0.9.8  ·  1 OF 3".
    header->setText(newFeatures ? QStringLiteral("NEW IN HALVEX %1%2%3 OF %4")
                                      .arg(QCoreApplication::applicationVersion(), dot)
                                      .arg(i + 1)
                                      .arg(count)
                                : QStringLiteral("WELCOME%1%2 OF %3").arg(dot).arg(i + 1).arg(count));
    dots->current = i;
    dots->update();
    const Slide &slide = slides[i];
    title->setText(slide.title);
    text->setText(slide.text);
    art->kind = slide.art;
    // Puts the picture's time back to 0, so its loop and opening fade begin with the slide.
    art->clock.restart();
    art->update();

    const bool last = i == count - 1;
    back->setVisible(i > 0);
    skip->setVisible(!last);
    startEditing->setVisible(last && !newFeatures);
    next->setText(!last         ? QStringLiteral("Next")
                  : newFeatures ? QStringLiteral("Done")
                                : QStringLiteral("Take the Tour"));
    // Reaching the end of the welcome slides clears the box, and the toggled signal stores that
    // through setAtStart(). The user can tick it again, but returning to this slide clears it once
    // more.
    if (last && !newFeatures)
        showAgain->setChecked(false);
    placeCard();
}

void Overview::placeCard()
{
    setGeometry(0, 0, window->width(), window->height());
    QSize size = card->sizeHint();
    // 880 is the picture's fixed 836 plus the side margins of 22 each. In a window 800 wide the
    // card's left edge lands at 400 - 440 = -40.
    size.setWidth(std::max(size.width(), 880));
    card->resize(size);
    // Not clamped: in a narrow window the card overhangs both sides alike.
    card->move(width() / 2 - size.width() / 2, height() / 2 - size.height() / 2);
}

void Overview::finish(Closed how)
{
    window->removeEventFilter(this);
    // Copied before close(), because WA_DeleteOnClose then gives this object up for deletion; the
    // call below needs no member.
    const std::function<void(Closed)> report = onClosed;
    close();
    if (report)
        report(how);
}

bool Overview::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && event->type() == QEvent::Resize)
        placeCard();
    return false;
}

void Overview::mousePressEvent(QMouseEvent *event)
{
    // An accepted press does not travel on to the window beneath.
    event->accept();
    setFocus(Qt::MouseFocusReason);
}

void Overview::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
        // Going through the button gives keys and mouse one path, including the closing answer on
        // the last slide.
        next->click();
        break;
    case Qt::Key_Left:
        showSlide(index - 1);
        break;
    case Qt::Key_Escape:
        finish(Closed::Skipped);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Overview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 185));
}

} // namespace features
