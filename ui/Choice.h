#pragma once
// The labelled drop-down row of the panels: items carrying values, group
// headings that cannot be picked, and setters that never report back. The
// stock picker adds arrows that step through the stocks, skipping headings.

#include <QVariant>
#include <QWidget>
#include <vector>

class QComboBox;
class QLabel;
class QToolButton;
struct StockGroup;

class Choice : public QWidget {
    Q_OBJECT

public:
    explicit Choice(const QString &label, QWidget *parent = nullptr);
    ~Choice() override;

    void clear();
    void addItem(const QString &text, const QVariant &value);
    void addHeading(const QString &text);
    void setValue(const QVariant &value);
    QVariant value() const;
    void step(int delta);
    void setIndex(int index);

    QLabel *label;
    QComboBox *combo;
    bool filling = false;

signals:
    void chosen(QVariant value);

protected:
    bool selectable(int index) const;
    void choose(int index);
};

class StockPicker : public Choice {
    Q_OBJECT

public:
    StockPicker(const QString &label, const std::vector<StockGroup> &groups, QWidget *parent = nullptr);

    void stepBy(int delta);
};
