/*
 * Lets the metadata saves talk to the user through modal message boxes, behind the interface the
 * library declares. The caller gets a shared object that holds no state, and a call returns once
 * its box is closed.
 */
#include "ui/library/SaveBoxes.h"

#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

namespace saveboxes {

namespace {

class MessageBoxes : public metadata::SavePrompts {
public:
    void warn(QObject *parent, const QString &title, const QString &text) override
    {
        QMessageBox::warning(qobject_cast<QWidget *>(parent), title, text, QMessageBox::Ok);
    }
    void inform(QObject *parent, const QString &title, const QString &text) override
    {
        QMessageBox::information(qobject_cast<QWidget *>(parent), title, text, QMessageBox::Ok);
    }
    bool useOurValues(QObject *parent, const QString &title, const QString &text,
                      const QString &details) override
    {
        // With a null parent the cast gives null too, and the box opens as a window of its own.
        QMessageBox box(qobject_cast<QWidget *>(parent));
        box.setWindowTitle(title);
        box.setIcon(QMessageBox::Question);
        box.setText(text);
        box.setInformativeText(details);
        QPushButton *ours = box.addButton(QStringLiteral("Use Halvex's"), QMessageBox::AcceptRole);
        box.addButton(QStringLiteral("Keep the files'"), QMessageBox::RejectRole);
        box.exec();
        // Compares the button itself, as added buttons have no standard id. Escape counts as the
        // reject button, so dismissing the box keeps the files' values.
        return box.clickedButton() == ours;
    }
};

} // namespace

std::shared_ptr<metadata::SavePrompts> messageBoxes()
{
    return std::make_shared<MessageBoxes>();
}

} // namespace saveboxes
