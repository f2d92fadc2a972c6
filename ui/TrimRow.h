#pragma once
// Three small sliders side by side under one title, each captioned (R G B or
// C M Y): one adjustment in three parts. setValues never emits.

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <array>

class QLabel;
class ValueSlider;

class TrimRow : public QWidget {
    Q_OBJECT

public:
    TrimRow(const QString &title, const QStringList &captions, const QList<QColor> &colours, double min,
            double max, QWidget *parent = nullptr);

    void setValues(double a, double b, double c);
    void setTitle(const QString &text);
    ValueSlider *slider(int index) const { return sliders_[index]; }
    QLabel *caption(int index) const { return captions_[index]; }

signals:
    void valueChanged(int index, double value);

private:
    void showTitleColor();

    QLabel *title_;
    std::array<ValueSlider *, 3> sliders_{};
    std::array<QLabel *, 3> captions_{};
};
