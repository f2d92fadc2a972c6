#include "ui/ParamSlider.h"

#include "ui/HelpMarks.h"
#include "ui/TextColor.h"
#include "ui/Theme.h"
#include "ui/ValueSlider.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>

namespace {

const QString kHint =
    QStringLiteral("Double-click the slider or its name to reset; double-click the value to type one. "
                   "Hold Shift while dragging for fine control.");

bool wantsWedge(const QString &name)
{
    return name.endsWith(QStringLiteral("range"), Qt::CaseInsensitive) || name == QStringLiteral("Width");
}

} // namespace

ParamSlider::ParamSlider(const QString &name, double min, double max, double defaultValue, int decimals,
                         const QString &unit, QWidget *parent)
    : QWidget(parent), default_(defaultValue), decimals_(decimals), unit_(unit)
{
    nameLabel_ = new QLabel(name, this);
    nameLabel_->setFont(theme::bodyFont());
    dot_ = new QLabel(this);
    dot_->setFixedSize(4, 4);
    dot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 2px;").arg(theme::accentColor().name()));
    valueLabel_ = new QLabel(this);
    valueLabel_->setFont(theme::monoFont(11));
    valueLabel_->setCursor(Qt::IBeamCursor);
    valueLabel_->setToolTip(QStringLiteral("Double-click to type a value"));
    setTextColor(valueLabel_, theme::dimTextColor());
    edit_ = new QLineEdit(this);
    edit_->setFont(theme::monoFont(11));
    edit_->setFixedWidth(64);
    edit_->setAlignment(Qt::AlignRight);
    edit_->setStyleSheet(
        QStringLiteral("QLineEdit { background: #1c1c1c; color: #f0f0f0; border: 1px solid %1; "
                       "border-radius: 3px; padding: 0 3px; }")
            .arg(theme::accentColor().name()));
    edit_->hide();
    slider_ = new ValueSlider(this);
    slider_->setRange(min, max);
    slider_->setValue(defaultValue);
    slider_->setWedge(wantsWedge(name));

    QToolButton *help = helpButton(this, [this] { return toolTip(); });
    row_ = new QHBoxLayout;
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(4);
    row_->addWidget(nameLabel_);
    row_->addWidget(help, 0, Qt::AlignVCenter);
    row_->addWidget(dot_, 0, Qt::AlignVCenter);
    row_->addStretch(1);
    row_->addWidget(valueLabel_);
    row_->addWidget(edit_);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 2, 0, 2);
    stack_->setSpacing(0);
    stack_->addLayout(row_);
    stack_->addWidget(slider_);

    nameLabel_->installEventFilter(this);
    valueLabel_->installEventFilter(this);
    edit_->installEventFilter(this);
    connect(slider_, &ValueSlider::moved, this, [this](double value) {
        showValue();
        emit valueChanged(value);
    });
    connect(slider_, &ValueSlider::resetRequested, this, &ParamSlider::resetToDefault);
    connect(edit_, &QLineEdit::editingFinished, this, &ParamSlider::commitTyping);

    setTip(QString());
    showValue();
}

double ParamSlider::value() const
{
    return slider_->value();
}

double ParamSlider::minimum() const
{
    return slider_->minimum();
}

double ParamSlider::maximum() const
{
    return slider_->maximum();
}

QString ParamSlider::name() const
{
    return nameLabel_->text();
}
QString ParamSlider::valueText() const
{
    return valueLabel_->text();
}
bool ParamSlider::isTyping() const
{
    return !edit_->isHidden();
}

void ParamSlider::setValue(double value)
{
    const double before = slider_->value();
    slider_->setValue(value);
    // The text already shows an unchanged value, unless a formatter reads
    // more than the value.
    if (slider_->value() != before || formatter_)
        showValue();
}

void ParamSlider::setValueAndEmit(double value)
{
    setValue(value);
    emit valueChanged(slider_->value());
}

void ParamSlider::setRange(double min, double max)
{
    const double before = slider_->value();
    slider_->setRange(min, max);
    if (slider_->value() != before || formatter_)
        showValue();
}

void ParamSlider::setDefault(double value)
{
    if (value == default_ && !formatter_)
        return;
    default_ = value;
    showValue();
}

void ParamSlider::setName(const QString &text)
{
    nameLabel_->setText(text);
    slider_->setWedge(wantsWedge(text));
}

void ParamSlider::setTip(const QString &text)
{
    setToolTip(text.isEmpty() ? kHint : text + QStringLiteral("\n\n") + kHint);
}

void ParamSlider::setTag(const QString &text)
{
    if (!tagLabel_) {
        tagLabel_ = new QLabel(this);
        tagLabel_->setFont(theme::smallFont());
        tagLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(theme::faintTextColor().name()));
        row_->insertWidget(row_->indexOf(dot_) + 1, tagLabel_, 0, Qt::AlignVCenter);
    }
    tagLabel_->setText(text);
    tagLabel_->setVisible(!text.isEmpty());
}

void ParamSlider::setTrack(const QColor &left, const QColor &right)
{
    slider_->setTrackGradient(left, right);
}

void ParamSlider::setHueTrack()
{
    slider_->setHueSweep();
}

void ParamSlider::setFormat(std::function<QString(double)> formatter)
{
    formatter_ = std::move(formatter);
    showValue();
}

QString ParamSlider::fixed(double value) const
{
    QString text = QString::number(value, 'f', decimals_);
    // A value that rounds to zero shows no minus sign.
    if (text.startsWith(QLatin1Char('-')) && QString::number(std::abs(value), 'f', decimals_).toDouble() == 0)
        text.remove(0, 1);
    return text;
}

void ParamSlider::showValue()
{
    const double value = slider_->value();
    const bool changed = std::abs(value - default_) > 1e-9;
    setTextColor(nameLabel_, changed ? theme::textColor() : theme::dimTextColor());
    dot_->setVisible(changed);

    QString text = (value > 0 && default_ == 0) ? QStringLiteral("+") : QString();
    text += fixed(value) + unit_;
    if (formatter_) {
        const QString extra = formatter_(value);
        if (!extra.isEmpty())
            text += QStringLiteral("  ") + extra;
    }
    if (text != valueLabel_->text()) {
        valueLabel_->setText(text);
        // Lay the resized label out before the next paint; a hidden row is
        // laid out when it is shown.
        if (isVisible()) {
            stack_->invalidate();
            stack_->activate();
        }
    }
    setTextColor(valueLabel_, theme::dimTextColor());
}

void ParamSlider::resetToDefault()
{
    slider_->setValue(default_);
    showValue();
    emit valueChanged(default_);
}

void ParamSlider::startTyping()
{
    edit_->setText(fixed(slider_->value()));
    valueLabel_->hide();
    edit_->show();
    edit_->setFocus();
    edit_->selectAll();
}

void ParamSlider::cancelTyping()
{
    if (edit_->isHidden())
        return;
    edit_->hide();
    valueLabel_->show();
}

void ParamSlider::commitTyping()
{
    // After Escape the edit is hidden already, and its focus loss commits nothing.
    if (edit_->isHidden())
        return;
    edit_->hide();
    valueLabel_->show();
    QString text = edit_->text().trimmed();
    const QString unit = unit_.trimmed();
    if (!unit.isEmpty())
        text.remove(unit, Qt::CaseSensitive);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double typed = text.trimmed().toDouble(&ok); // the C locale whatever the user's
    if (!ok || !std::isfinite(typed))
        return;
    slider_->setValue(typed);
    showValue();
    emit valueChanged(slider_->value());
}

bool ParamSlider::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == nameLabel_) {
            resetToDefault();
            return true;
        }
        if (watched == valueLabel_ && isEnabled()) {
            startTyping();
            return true;
        }
    }
    if (watched == edit_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancelTyping();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
