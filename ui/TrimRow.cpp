#include "ui/TrimRow.h"

#include "ui/TextColor.h"
#include "ui/Theme.h"
#include "ui/ValueSlider.h"

#include <QBoxLayout>
#include <QLabel>

TrimRow::TrimRow(const QString &title, const QStringList &captions, const QList<QColor> &colours, double min,
                 double max, QWidget *parent)
    : QWidget(parent)
{
    title_ = new QLabel(title, this);
    title_->setFont(theme::bodyFont());
    auto *columns = new QHBoxLayout;
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(6);
    for (int i = 0; i < 3; ++i) {
        auto *slider = new ValueSlider(this);
        slider->setRange(min, max);
        slider->setValue(0);
        if (i < colours.size())
            slider->setFillColor(colours.at(i));
        auto *caption = new QLabel(i < captions.size() ? captions.at(i) : QString(), this);
        caption->setFont(theme::monoFont(9));
        caption->setAlignment(Qt::AlignHCenter);
        setTextColor(caption, theme::faintTextColor());
        auto *column = new QVBoxLayout;
        column->setSpacing(1);
        column->addWidget(slider);
        column->addWidget(caption);
        columns->addLayout(column);
        sliders_[i] = slider;
        captions_[i] = caption;
        connect(slider, &ValueSlider::moved, this, [this, i](double value) {
            showTitleColor();
            emit valueChanged(i, value);
        });
        connect(slider, &ValueSlider::resetRequested, this, [this, i] {
            sliders_[i]->setValue(0);
            showTitleColor();
            emit valueChanged(i, 0);
        });
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(3);
    layout->addWidget(title_);
    layout->addLayout(columns);
    showTitleColor();
}

void TrimRow::setValues(double a, double b, double c)
{
    sliders_[0]->setValue(a);
    sliders_[1]->setValue(b);
    sliders_[2]->setValue(c);
    showTitleColor();
}

void TrimRow::setTitle(const QString &text)
{
    title_->setText(text);
}

void TrimRow::showTitleColor()
{
    bool changed = false;
    for (const ValueSlider *slider : sliders_)
        changed = changed || slider->value() != 0;
    setTextColor(title_, changed ? theme::textColor() : theme::dimTextColor());
}
