#pragma once
// One labelled slider row: name, help mark, changed-dot, optional tag, the
// value as text (double-click to type one) and the slider beneath. Panels set
// it from the recipe with setValue, which never emits; valueChanged reports
// the user's own changes.

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QHBoxLayout;
class QVBoxLayout;
class ValueSlider;

class ParamSlider : public QWidget {
    Q_OBJECT

public:
    ParamSlider(const QString &name, double min, double max, double defaultValue, int decimals,
                const QString &unit, QWidget *parent = nullptr);

    void setValue(double value);
    void setValueAndEmit(double value);
    void setRange(double min, double max);
    void setDefault(double value);
    void setName(const QString &text);
    void setTip(const QString &text);
    void setTag(const QString &text);
    void setTrack(const QColor &left, const QColor &right);
    void setHueTrack();
    void setFormat(std::function<QString(double)> formatter);

    double value() const;
    double minimum() const;
    double maximum() const;
    double defaultValue() const { return default_; }
    int decimals() const { return decimals_; }
    QString name() const;
    QString valueText() const;
    ValueSlider *slider() const { return slider_; }
    bool isTyping() const;

signals:
    void valueChanged(double value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showValue();
    void resetToDefault();
    void startTyping();
    void commitTyping();
    void cancelTyping();
    QString fixed(double value) const;

    QLabel *nameLabel_;
    QLabel *dot_;
    QLabel *tagLabel_ = nullptr;
    QLabel *valueLabel_;
    QLineEdit *edit_;
    ValueSlider *slider_;
    QHBoxLayout *row_;
    QVBoxLayout *stack_;
    double default_;
    int decimals_;
    QString unit_;
    std::function<QString(double)> formatter_;
};
