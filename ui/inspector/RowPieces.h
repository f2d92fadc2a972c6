#pragma once
// Small buttons and the list row shared by the panels: the eyedropper, the
// eye, the small grey button, the row's delete cross and the selectable row.
#include <QWidget>

#include <functional>

class QAbstractButton;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// A checkable eyedropper; the caller sets its "picker" property and connects it.
QToolButton *pickerButton(const QString &tooltip);
// A checkable eye: open while on.
QToolButton *eyeToggle(const QString &tooltip);
QPushButton *smallButton(const QString &text);
// The "✕" that deletes a row of a list.
QAbstractButton *crossButton(const QString &tooltip);

// One row of a panel list; a left press runs the click function.
class ItemRow : public QWidget {
public:
    ItemRow(bool selected, std::function<void()> onClick, QWidget *parent = nullptr);
    QVBoxLayout *rowLayout() const { return layout_; }

protected:
    void mousePressEvent(class QMouseEvent *event) override;

private:
    std::function<void()> onClick_;
    QVBoxLayout *layout_;
};

// Text for a button: every "&" doubled so it shows and makes no shortcut.
QString buttonText(const QString &text);
