#include "ui/AskText.h"

#include <QApplication>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLayout>
#include <QPointer>

namespace {

// Room the title bar takes besides the title: the window's icon and its
// close, minimise and maximise buttons, as the common window managers draw
// them.
constexpr int titleBarRoom = 150;

} // namespace

int widthForTitle(const QWidget *dialog, const QString &title)
{
    // The window system shows the title with the application's name after
    // it ("New Collection — Halvex"), and in a bold font of its own.
    const QString display = QGuiApplication::applicationDisplayName();
    const QString shown = display.isEmpty() ? title : title + QStringLiteral(" \u2014 ") + display;
    QFont bold = QApplication::font("QMdiSubWindowTitleBar");
    bold.setBold(true);
    const int text = std::max(
        {QFontMetrics(bold).horizontalAdvance(shown), QFontMetrics(dialog->font()).horizontalAdvance(shown)});
    return text + titleBarRoom;
}

QString askText(QWidget *parent, const QString &title, const QString &label, const QString &text, bool *ok)
{
    QPointer<QInputDialog> dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setTextValue(text);
    dialog->setTextEchoMode(QLineEdit::Normal);
    // The dialog's layout sets its own least size from its contents, so the
    // width goes to the text box.
    if (auto *edit = dialog->findChild<QLineEdit *>()) {
        const QMargins margins = dialog->layout() ? dialog->layout()->contentsMargins() : QMargins();
        edit->setMinimumWidth(widthForTitle(dialog, title) - margins.left() - margins.right());
    }
    const bool accepted = dialog->exec() == QDialog::Accepted && dialog;
    const QString answer = accepted ? dialog->textValue() : QString();
    if (ok)
        *ok = accepted;
    delete dialog;
    return answer;
}
