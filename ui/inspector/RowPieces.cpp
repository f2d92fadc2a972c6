/*
 * Makes the small styled widgets that panels put together into lists: an eye toggle, a grey
 * button, a delete cross and a clickable row. The button functions return widgets without a
 * parent, so the caller has to place them in a layout or give them an owner. ItemRow comes with an
 * empty vertical layout, which callers fill through rowLayout().
 */
#include "ui/inspector/RowPieces.h"

#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One state of the eye, drawn at 36 px for sharp scaling: the lid's outline,
// then a pupil (open) or a slash (shut).
QPixmap eyePixmap(bool open)
{
    QPixmap pix(36, 36);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = open ? QColor(235, 235, 235) : QColor(130, 130, 130);
    p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath lid;
    lid.moveTo(4, 18);
    // Each curve passes halfway between its ends and its control point: the upper one peaks at y =
    // (18 + 4) / 2 = 11 and the lower one at 25, so the eye is 14 px high.
    lid.quadTo(18, 4, 32, 18);
    lid.quadTo(18, 32, 4, 18);
    p.drawPath(lid);
    if (open) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(18, 18), 5, 5);
    } else {
        p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
        p.drawLine(QPointF(7, 30), QPointF(29, 6));
    }
    return pix;
}

} // namespace

QToolButton *eyeToggle(const QString &tooltip)
{
    auto *b = new QToolButton;
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tooltip);
    // The icon's On and Off states follow the checked state by themselves.
    QIcon icon;
    icon.addPixmap(eyePixmap(true), QIcon::Normal, QIcon::On);
    icon.addPixmap(eyePixmap(false), QIcon::Normal, QIcon::Off);
    b->setIcon(icon);
    // Half the pixmap's 36 px, so a screen with a scale of 2 shows it pixel for pixel.
    b->setIconSize(QSize(18, 18));
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 2px; }"
                                    "QToolButton:hover { background: #3b3b3b; border-radius: 4px; }"));
    return b;
}

QPushButton *smallButton(const QString &text)
{
    auto *b = new QPushButton(text);
    b->setFont(theme::smallFont());
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: #333; color: #d8d8d8; border: 1px solid #444; "
                                    "border-radius: 4px; padding: 3px 10px; }"
                                    "QPushButton:hover { background: #3b3b3b; }"
                                    "QPushButton:disabled { color: #666; }"));
    return b;
}

QAbstractButton *crossButton(const QString &tooltip)
{
    auto *b = new QToolButton;
    b->setText(QStringLiteral("✕"));
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 0 2px; }"
                                    "QToolButton:hover { color: %2; }")
                         .arg(theme::faintTextColor().name(), theme::textColor().name()));
    return b;
}

ItemRow::ItemRow(bool selected, std::function<void()> onClick, QWidget *parent)
    : QWidget(parent), onClick_(std::move(onClick))
{
    // The style sheet selects by this name, so the background stays on the row and does not spread
    // to the widgets inside it.
    setObjectName(QStringLiteral("itemRow"));
    // Makes Qt paint the style sheet's background on this QWidget subclass.
    setAttribute(Qt::WA_StyledBackground);
    const QColor a = theme::accentColor();
    // An alpha of 26 out of 255 tints the selected row with about a tenth of the accent color.
    setStyleSheet(selected
                      ? QStringLiteral("#itemRow { background: rgba(%1, %2, %3, 26); border-radius: 4px; }")
                            .arg(a.red())
                            .arg(a.green())
                            .arg(a.blue())
                      : QStringLiteral("#itemRow { background: transparent; }"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(6, 6, 6, 6);
    layout_->setSpacing(4);
}

void ItemRow::mousePressEvent(QMouseEvent *event)
{
    // An empty function is allowed and makes the row inert. The function must not delete the row
    // at once, as the base handler still runs on it afterwards.
    if (event->button() == Qt::LeftButton && onClick_)
        onClick_();
    QWidget::mousePressEvent(event);
}

QString buttonText(const QString &text)
{
    // Works on a copy, since replace() changes the string in place. "Dust & Scratches" becomes
    // "Dust && Scratches".
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
