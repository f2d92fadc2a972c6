#pragma once
// Small building blocks of the panels: a segmented control, a link-style
// button, a disclosure header over a content area, a separator line and a
// captioned field row.

#include <QPushButton>
#include <QStringList>
#include <QWidget>
#include <functional>

class QButtonGroup;
class QVBoxLayout;

class Segmented : public QWidget {
    Q_OBJECT

public:
    explicit Segmented(const QStringList &labels, QWidget *parent = nullptr);

    void setCurrent(int id);
    int current() const;
    QStringList labels() const;
    void click(int id);

    QButtonGroup *group;

signals:
    void chosen(int index);
};

class LinkButton : public QPushButton {
    Q_OBJECT

public:
    explicit LinkButton(const QString &text, QWidget *parent = nullptr);
};

class Disclosure : public QWidget {
    Q_OBJECT

public:
    explicit Disclosure(const QString &title, QWidget *parent = nullptr);

    void setOpen(bool open);
    void setTint(const QColor &colour);

    std::function<void(bool)> onToggled;
    std::function<void(QPoint)> onMenu;
    LinkButton *button;
    QString title;
    QWidget *content;
    QVBoxLayout *contentLayout;

private:
    void showArrow();
};

QWidget *hairline(QWidget *parent = nullptr);
QWidget *labelledRow(const QString &label, QWidget *field);
