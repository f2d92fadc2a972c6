#include "ui/Switch.h"

#include "ui/HelpMarks.h"
#include "ui/Theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

Switch::Switch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(28, 16);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF track(0.5, 0.5, width() - 1, height() - 1);
    const double radius = track.height() / 2;
    const QColor trackColor = !isEnabled()  ? QColor(60, 60, 60)
                              : isChecked() ? theme::switchOnColor()
                                            : QColor(80, 80, 80);
    p.setBrush(trackColor);
    p.drawRoundedRect(track, radius, radius);

    const double d = track.height() - 3;
    const double left = isChecked() ? track.right() - 1.5 - d : track.left() + 1.5;
    const int knobGrey = isEnabled() ? 245 : 140;
    p.setBrush(QColor(knobGrey, knobGrey, knobGrey));
    p.drawEllipse(QRectF(left, track.top() + 1.5, d, d));

    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(theme::switchOnColor().lighter(140), 1));
        p.drawRoundedRect(track, radius, radius);
    }
    p.restore();
}

ToggleRow::ToggleRow(const QString &name, QWidget *parent) : QWidget(parent)
{
    nameLabel_ = new QLabel(name, this);
    nameLabel_->setFont(theme::bodyFont());
    switch_ = new Switch(this);
    QToolButton *help = helpButton(this, [this] { return toolTip(); });
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->addWidget(nameLabel_);
    layout->addWidget(help, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(switch_);
    // clicked, not toggled: the owner's own changes stay silent.
    connect(switch_, &Switch::clicked, this, &ToggleRow::toggled);
}

void ToggleRow::setChecked(bool on)
{
    switch_->setChecked(on);
}

bool ToggleRow::isChecked() const
{
    return switch_->isChecked();
}

QString ToggleRow::label() const
{
    return nameLabel_->text();
}

void ToggleRow::click()
{
    switch_->click();
}
