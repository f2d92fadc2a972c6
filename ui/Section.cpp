#include "ui/Section.h"

#include "platform/AppSettings.h"
#include "ui/Theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

QString openKey(const QString &title)
{
    return QStringLiteral("section/") + title;
}
QString tintKey(const QString &title)
{
    return QStringLiteral("sectionTint/") + title;
}

constexpr int kBand = 32;

} // namespace

QLabel *noteLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(theme::smallFont());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, theme::faintTextColor());
    label->setPalette(palette);
    return label;
}

Section::Header::Header(const QString &title, bool open, QWidget *parent)
    : QAbstractButton(parent), open_(open)
{
    setText(title);
    setFixedHeight(kBand);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setContextMenuPolicy(Qt::CustomContextMenu);
}

void Section::Header::setOpen(bool open)
{
    open_ = open;
    update();
}

void Section::Header::setRearranging(bool on)
{
    rearranging_ = on;
    moving_ = false;
    setCursor(on ? Qt::OpenHandCursor : Qt::PointingHandCursor);
    setToolTip(on ? QStringLiteral("Drag up or down to move this panel") : QString());
    if (onOff_)
        onOff_->setVisible(!on);
    update();
}

void Section::Header::addOnOff(const QString &tooltip)
{
    if (onOff_)
        return;
    onOff_ = new QToolButton(this);
    onOff_->setCheckable(true);
    onOff_->setChecked(true);
    onOff_->setCursor(Qt::PointingHandCursor);
    onOff_->setFixedSize(36, 18);
    onOff_->setToolTip(tooltip);
    onOff_->setText(QStringLiteral("ON"));
    onOff_->setStyleSheet(
        QStringLiteral("QToolButton { border-radius: 9px; font-size: 9px; font-weight: bold; color: "
                       "#8a8a8a; background: #3a3a3a; border: 1px solid #555; }"
                       "QToolButton:checked { color: #181818; background: %1; border: 1px solid %1; }")
            .arg(theme::accentColor().name()));
    connect(onOff_, &QToolButton::toggled, onOff_, [button = onOff_](bool on) {
        button->setText(on ? QStringLiteral("ON") : QStringLiteral("OFF"));
    });
    onOff_->setVisible(!rearranging_);
    placeOnOff();
}

void Section::Header::placeOnOff()
{
    if (onOff_)
        onOff_->move(width() - onOff_->width() - 8, (height() - onOff_->height()) / 2);
}

void Section::Header::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeOnOff();
}

QRect Section::Header::textRect() const
{
    return QRect(30, 0, width() - 36 - (onOff_ ? 44 : 0), height());
}

void Section::Header::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const int w = width();
    const int h = height();
    const QRectF plate(1, 1, w - 2, h - 1);
    const bool hovered = underMouse();
    if (rearranging_) {
        if (moving_) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 26));
            p.drawRoundedRect(plate, 6, 6);
        }
        QPen grip(theme::accentColor(), 1.6);
        grip.setCapStyle(Qt::RoundCap);
        p.setPen(grip);
        for (int dy : {-4, 0, 4})
            p.drawLine(QPointF(w - 26, h / 2.0 + dy), QPointF(w - 12, h / 2.0 + dy));
    }
    if (hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 12));
        p.drawRoundedRect(plate, 6, 6);
    }
    p.save();
    p.translate(18, h / 2.0);
    if (open_)
        p.rotate(90);
    QPen arrow(theme::dimTextColor(), 1.7);
    arrow.setCapStyle(Qt::RoundCap);
    arrow.setJoinStyle(Qt::RoundJoin);
    p.setPen(arrow);
    p.setBrush(Qt::NoBrush);
    const QPointF chevron[] = {{-1.5, -3}, {1.5, 0}, {-1.5, 3}};
    p.drawPolyline(chevron, 3);
    p.restore();

    QFont font = theme::captionFont();
    font.setPixelSize(std::max(font.pixelSize(), 12) + 1);
    font.setWeight(QFont::Bold);
    p.setFont(font);
    p.setPen(hovered ? QColor(250, 250, 250) : theme::textColor());
    p.drawText(textRect(), Qt::AlignLeft | Qt::AlignVCenter, text().toUpper());
    p.restore();
}

void Section::Header::mousePressEvent(QMouseEvent *event)
{
    if (rearranging_ && event->button() == Qt::LeftButton) {
        moving_ = true;
        setCursor(Qt::ClosedHandCursor);
        update();
        return; // neither clicks nor toggles the section
    }
    QAbstractButton::mousePressEvent(event);
}

void Section::Header::mouseMoveEvent(QMouseEvent *event)
{
    if (moving_) {
        const double y = std::round(event->globalPosition().y());
        emit section->moveDragged(int(std::clamp(y, double(INT_MIN), double(INT_MAX))));
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void Section::Header::mouseReleaseEvent(QMouseEvent *event)
{
    if (moving_) {
        moving_ = false;
        setCursor(Qt::OpenHandCursor);
        update();
        emit section->moveDropped();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

Section::Section(const QString &title, const QString &note, bool openByDefault, QWidget *parent)
    : QWidget(parent), keyTitle_(title)
{
    open_ = appSettings()->value(openKey(title), openByDefault).toBool();
    const QColor stored(appSettings()->value(tintKey(title), QString()).toString());
    tint_ = stored.isValid() ? stored : QColor();

    header_ = new Header(title, open_, this);
    header_->section = this;
    body_ = new QWidget(this);
    note_ = noteLabel(note, body_);
    note_->setVisible(!note.isEmpty());
    auto *content = new QWidget(body_);
    contentLayout_ = new QVBoxLayout(content);
    contentLayout_->setContentsMargins(0, 0, 0, 0);
    contentLayout_->setSpacing(5);
    auto *bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(12, 8, 12, 12);
    bodyLayout->setSpacing(0);
    bodyLayout->addWidget(note_);
    bodyLayout->addSpacing(4);
    bodyLayout->addWidget(content);
    body_->setVisible(open_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    layout->addWidget(header_);
    layout->addWidget(body_);

    connect(header_, &Header::clicked, this, [this] {
        setExpanded(!open_);
        if (open_)
            emit openedByUser();
    });
    connect(header_, &Header::customContextMenuRequested, this,
            [this](const QPoint &at) { emit menuRequested(header_->mapToGlobal(at)); });
}

void Section::setExpanded(bool open)
{
    const bool changed = open != open_;
    open_ = open;
    appSettings()->setValue(openKey(keyTitle_), open);
    header_->setOpen(open);
    body_->setVisible(open);
    note_->setVisible(!note_->text().isEmpty());
    update();
    if (changed)
        emit expandedChanged(open);
}

void Section::setTint(const QColor &colour)
{
    tint_ = colour;
    if (colour.isValid())
        appSettings()->setValue(tintKey(keyTitle_), colour.name());
    else
        appSettings()->remove(tintKey(keyTitle_));
    update();
}

void Section::addOnOff(const QString &tooltip)
{
    if (header_->onOff())
        return;
    header_->addOnOff(tooltip);
    connect(header_->onOff(), &QToolButton::clicked, this, &Section::switched);
}

void Section::setOn(bool on)
{
    QToolButton *button = header_->onOff();
    if (!button || button->isChecked() == on)
        return;
    button->setChecked(on); // toggled relabels it; switched follows clicks only
}

void Section::setRearranging(bool on)
{
    header_->setRearranging(on);
}

void Section::setListed(bool listed)
{
    listed_ = listed;
    applyVisibility();
}

void Section::setVisible(bool visible)
{
    wanted_ = visible;
    applyVisibility();
}

void Section::applyVisibility()
{
    QWidget::setVisible(listed_ && wanted_);
}

QString Section::title() const
{
    return header_->text();
}

void Section::setTitle(const QString &text)
{
    header_->setText(text);
    header_->update();
}

void Section::setNote(const QString &text)
{
    note_->setText(text);
    note_->setVisible(!text.isEmpty());
}

std::pair<QColor, QColor> Section::bandColors(const QColor &tint)
{
    if (!tint.isValid())
        return {QColor(68, 68, 68), QColor(56, 56, 56)};
    const QColor hsv = tint.toHsv();
    const QColor c = QColor::fromHsvF(std::max(hsv.hsvHueF(), 0.0f), std::min(hsv.hsvSaturationF(), 0.75f),
                                      std::min(hsv.valueF(), 0.5f));
    return {c.lighter(118), c};
}

void Section::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0.5, 4.5, width() - 1, height() - 9);
    QPainterPath shape;
    shape.addRoundedRect(card, 6, 6);
    p.fillPath(shape, QColor(44, 44, 44));

    const QRectF band(card.left(), card.top(), card.width(), kBand);
    const auto [top, bottom] = bandColors(tint_);
    QLinearGradient gradient(0, band.top(), 0, band.bottom());
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    p.save();
    p.setClipRect(band.adjusted(-1, -1, 1, 0));
    p.fillPath(shape, gradient);
    p.restore();

    if (open_)
        p.fillRect(QRectF(card.left() + 1, band.bottom() - 1, card.width() - 2, 1), QColor(30, 30, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(theme::accentColor());
    p.drawRoundedRect(QRectF(card.left() + 4, band.top() + 7, 3, 18), 1.5, 1.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(74, 74, 74), 1));
    p.drawPath(shape);
    p.restore();
}
