#pragma once
// Answers the modal boxes a dialog opens, the way a person would: waits until
// each box is the active modal window, notes its title and text, then presses
// the named button (or rejects the box when no button has that name).

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

struct SeenBox {
    QString title;
    QString text;
    bool seen = false;
};

// One answer per box, in the order the boxes open; each must open within
// five seconds of the one before. Boxes are told apart from `above`, the
// modal window already open, if any.
inline std::shared_ptr<std::vector<SeenBox>> answerBoxes(const QStringList &buttons, QWidget *above = nullptr)
{
    auto seen = std::make_shared<std::vector<SeenBox>>(buttons.size());
    auto *timer = new QTimer;
    auto state = std::make_shared<std::pair<int, int>>(0, 0); // next answer, polls since the last one
    auto answered = std::make_shared<QPointer<QWidget>>();
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *modal = QApplication::activeModalWidget();
        const bool fresh = modal && modal != above && modal != answered->data();
        if (!fresh) {
            if (++state->second > 500) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        SeenBox &box = (*seen)[std::size_t(state->first)];
        box.seen = true;
        box.title = modal->windowTitle();
        if (auto *message = qobject_cast<QMessageBox *>(modal))
            box.text = message->text();
        *answered = modal;
        const QString button = buttons.at(state->first);
        state->first += 1;
        state->second = 0;
        if (state->first == buttons.size()) {
            timer->stop();
            timer->deleteLater();
        }
        for (QAbstractButton *b : modal->findChildren<QAbstractButton *>()) {
            if (b->text().remove(QLatin1Char('&')) == button) {
                b->click();
                return;
            }
        }
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
    });
    timer->start(10);
    return seen;
}

inline std::shared_ptr<SeenBox> answerNextBox(const QString &button, QWidget *above = nullptr)
{
    auto all = answerBoxes({button}, above);
    // The one box, shared with the list that the answerer fills.
    return std::shared_ptr<SeenBox>(all, &all->front());
}

// The button of a dialog with that text.
template <class Button = QAbstractButton> Button *buttonNamed(QWidget *parent, const QString &text)
{
    for (Button *b : parent->findChildren<Button *>())
        if (b->text() == text)
            return b;
    return nullptr;
}
