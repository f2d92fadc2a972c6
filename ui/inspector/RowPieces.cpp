#include "ui/inspector/RowPieces.h"

#include "ui/Theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QIcon eyeIcon(bool open)
{
    QPixmap pix(32, 32);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = open ? theme::textColor() : theme::faintTextColor();
    p.setPen(QPen(c, 2.2));
    QPainterPath lid;
    lid.moveTo(3, 16);
    lid.quadTo(16, 4, 29, 16);
    lid.quadTo(16, 28, 3, 16);
    p.drawPath(lid);
    if (open) {
        p.setBrush(c);
        p.drawEllipse(QPointF(16, 16), 4, 4);
    } else {
        p.drawLine(QPointF(5, 27), QPointF(27, 5));
    }
    return QIcon(pix);
}

} // namespace

QToolButton *eyeToggle(const QString &tooltip)
{
    auto *b = new QToolButton;
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tooltip);
    b->setIconSize(QSize(16, 16));
    b->setIcon(eyeIcon(false));
    QObject::connect(b, &QToolButton::toggled, b, [b](bool on) { b->setIcon(eyeIcon(on)); });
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
    setObjectName(QStringLiteral("itemRow"));
    setAttribute(Qt::WA_StyledBackground);
    const QColor a = theme::accentColor();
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
    if (event->button() == Qt::LeftButton && onClick_)
        onClick_();
    QWidget::mousePressEvent(event);
}

QString buttonText(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
