// What the Document reports, shown on the grid and browse pages, where the
// canvas and its status and error pills are out of sight: a pill at the
// bottom of the page that follows a running batch export or job (an HDR
// merge, say), then shows how it ended, or why it failed, for a few seconds;
// and what became of the open picture's edits file (cut on reading, saved in
// the fallback folder).

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "document/DocumentChanges.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// The first lines of a long list of failures: the whole list stays in the
// Edit page's error pill.
QString firstLines(const QString &text)
{
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(0, 5).join(QLatin1Char('\n')) + (lines.size() > 5 ? QStringLiteral("\n…") : QString());
}

} // namespace

void MainWindow::buildPageNotice()
{
    auto *notice = new QLabel(viewStack);
    notice->setObjectName(QStringLiteral("pageNotice"));
    notice->setFont(theme::smallFont());
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice->setStyleSheet(QStringLiteral("QLabel { background: rgba(40, 40, 40, 235); color: #e0e0e0; "
                                         "border-radius: 6px; padding: 6px 14px; }"));
    notice->hide();
    auto *hideLater = new QTimer(notice);
    hideLater->setSingleShot(true);
    hideLater->setInterval(8000);
    connect(hideLater, &QTimer::timeout, notice, &QWidget::hide);

    const auto show = [this, notice, hideLater](const QString &text, bool forAWhile) {
        // The Edit page's canvas shows the same in its own pills.
        if (text.isEmpty() || viewStack->currentIndex() == 0) {
            notice->hide();
            return;
        }
        notice->setText(text);
        notice->setFixedWidth(std::clamp(viewStack->width() - 40, 120, 560));
        notice->adjustSize();
        notice->move((viewStack->width() - notice->width()) / 2, viewStack->height() - notice->height() - 16);
        notice->raise();
        notice->show();
        if (forAWhile)
            hideLater->start();
        else
            hideLater->stop();
    };
    struct Seen {
        bool working = false;
        QString error;
        QString editsNote;
    };
    auto seen = std::make_shared<Seen>();
    documentchanges::follow(*document, notice, Document::everyArea, [this, show, seen] {
        const bool working = document->batchExportRunning() || document->jobRunningNow();
        const bool ended = seen->working && !working;
        const bool newError = !document->error().isEmpty() && document->error() != seen->error;
        const bool newNote = !document->editsNote().isEmpty() && document->editsNote() != seen->editsNote;
        seen->working = working;
        seen->error = document->error();
        seen->editsNote = document->editsNote();
        if (newError)
            show(firstLines(document->error()), true);
        else if (newNote)
            show(firstLines(document->editsNote()), true);
        else if (working)
            show(document->status(), false);
        else if (ended)
            show(document->status(), true);
    });
    connect(document, &Document::batchFinished, notice, [this, show] {
        QString text = document->status();
        if (!document->error().isEmpty())
            text += QLatin1Char('\n') + firstLines(document->error());
        show(text, true);
    });
    connect(viewStack, &QStackedWidget::currentChanged, notice, [notice](int index) {
        if (index == 0)
            notice->hide();
    });
}
