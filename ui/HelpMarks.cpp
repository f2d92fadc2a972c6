#include "ui/HelpMarks.h"

#include "platform/AppSettings.h"
#include "ui/Theme.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

namespace {

const QString kMarksKey = QStringLiteral("help/marks");

bool &shownFlag()
{
    // A function-local static: initialised once, thread-safe.
    static bool shown = appSettings()->value(kMarksKey, false).toBool();
    return shown;
}

// Guarded: a mark destroyed with its row reads as null and is dropped.
std::vector<QPointer<QToolButton>> &registry()
{
    static std::vector<QPointer<QToolButton>> marks;
    return marks;
}

void dropDestroyed()
{
    auto &marks = registry();
    std::erase_if(marks, [](const QPointer<QToolButton> &mark) { return mark.isNull(); });
}

} // namespace

bool helpMarksShown()
{
    return shownFlag();
}

void setHelpMarksShown(bool on)
{
    shownFlag() = on;
    appSettings()->setValue(kMarksKey, on);
    dropDestroyed();
    for (const QPointer<QToolButton> &mark : registry())
        mark->setVisible(on);
}

QToolButton *helpButton(QWidget *owner, std::function<QString()> text)
{
    auto *button = new QToolButton(owner);
    button->setText(QStringLiteral("?"));
    button->setFixedSize(15, 15);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: #181818; background: %1; border: none; border-radius: "
                       "7px; font-size: 10px; font-weight: 700; padding: 0; }"
                       "QToolButton:hover { background: #ffffff; }")
            .arg(theme::accentColor().name()));
    button->setVisible(helpMarksShown());
    dropDestroyed();
    registry().emplace_back(button);
    QObject::connect(button, &QToolButton::clicked, button, [button, owner, text = std::move(text)] {
        QString explanation = text ? text() : QString();
        const QLabel *titleLabel = owner->findChild<QLabel *>();
        const QString title = titleLabel ? titleLabel->text() : QString();
        if (explanation.isEmpty())
            explanation = QStringLiteral("No notes for this one yet.");
        showHelpPopup(button, title, explanation);
    });
    return button;
}

void showHelpPopup(QWidget *anchor, const QString &title, const QString &text)
{
    auto *frame = new QFrame(anchor, Qt::Popup);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setObjectName(QStringLiteral("helpPop"));
    frame->setStyleSheet(
        QStringLiteral("#helpPop { background: #262626; border: 1px solid %1; border-radius: 8px; }"
                       "QLabel { color: #e6e6e6; background: transparent; }")
            .arg(theme::accentColor().name()));
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(14, 11, 14, 12);
    layout->setSpacing(5);
    if (!title.isEmpty()) {
        auto *titleLabel = new QLabel(title, frame);
        QFont font = theme::bodyFont();
        font.setWeight(QFont::DemiBold);
        titleLabel->setFont(font);
        layout->addWidget(titleLabel);
    }
    auto *textLabel = new QLabel(QString(text).replace(QStringLiteral("\n"), QStringLiteral("<br>")), frame);
    textLabel->setTextFormat(Qt::RichText);
    textLabel->setWordWrap(true);
    textLabel->setFixedWidth(300);
    textLabel->setFont(theme::smallFont());
    layout->addWidget(textLabel);
    frame->adjustSize();

    const QSize size = frame->size();
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - size.width() + 20, anchor->height() + 4));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        if (at.x() > area.right() - size.width() - 4)
            at.setX(area.right() - size.width() - 4);
        else
            at.setX(std::max(at.x(), area.left() + 4));
        if (at.y() + size.height() > area.bottom())
            at.setY(anchor->mapToGlobal(QPoint(0, 0)).y() - size.height() - 4);
    }
    frame->move(at);
    frame->show();
}
