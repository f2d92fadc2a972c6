#pragma once
// The develop panel's painted on/off switch (red when on) and the labelled
// row that carries it. ToggleRow::setChecked never emits; toggled reports the
// user's clicks only.

#include <QAbstractButton>
#include <QWidget>

class QLabel;

class Switch : public QAbstractButton {
    Q_OBJECT

public:
    explicit Switch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {28, 16}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

class ToggleRow : public QWidget {
    Q_OBJECT

public:
    explicit ToggleRow(const QString &name, QWidget *parent = nullptr);

    void setChecked(bool on);
    bool isChecked() const;
    void click();
    QString label() const;
    Switch *switchButton() const { return switch_; }

signals:
    void toggled(bool on);

private:
    QLabel *nameLabel_;
    Switch *switch_;
};
