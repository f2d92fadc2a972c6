#pragma once
// The note of a refused edit, shown under the control of the panel the edit
// was made with (the slider that sprang back), not at the panel's top: the
// control the user last pressed or typed into is remembered, and a press
// anywhere outside the panel forgets it.

#include <QLabel>
#include <QObject>
#include <QPointer>

class RefusalNote : public QObject {
public:
    explicit RefusalNote(QWidget *panel, QObject *parent = nullptr);

    // Shows `text` under the control last used, if it is in the panel;
    // false, with nothing shown, when the edit came from elsewhere.
    bool showAtControl(const QString &text);
    void hide();
    // The label while it is shown, for tests and the window.
    QLabel *label() const { return note; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> panel;
    QPointer<QWidget> touched;
    QPointer<QLabel> note;
    QString shownText;
};
