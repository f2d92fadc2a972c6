// The batch export's progress and end on the grid and browse pages, where the
// canvas and its status pill are out of sight: a pill at the bottom of the
// page that follows the Document's status while the batch runs, and shows how
// it ended for a few seconds.

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>

void MainWindow::buildBatchNotice()
{
    auto *notice = new QLabel(viewStack);
    notice->setObjectName(QStringLiteral("batchNotice"));
    notice->setFont(theme::smallFont());
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    notice->setAttribute(Qt::WA_TransparentForMouseEvents);
    notice->setStyleSheet(QStringLiteral("QLabel { background: rgba(40, 40, 40, 230); color: #e0e0e0; "
                                         "border-radius: 6px; padding: 6px 14px; }"));
    notice->hide();
    auto *hideLater = new QTimer(notice);
    hideLater->setSingleShot(true);
    hideLater->setInterval(6000);
    connect(hideLater, &QTimer::timeout, notice, &QWidget::hide);

    const auto show = [this, notice](const QString &text) {
        // The Edit page's canvas shows the same status in its own pill.
        if (text.isEmpty() || viewStack->currentIndex() == 0) {
            notice->hide();
            return;
        }
        notice->setText(text);
        const int width = std::min(viewStack->width() - 40, 520);
        notice->setFixedWidth(std::max(width, 120));
        notice->adjustSize();
        notice->move((viewStack->width() - notice->width()) / 2, viewStack->height() - notice->height() - 16);
        notice->raise();
        notice->show();
    };
    connect(document, &Document::changed, notice, [this, show, hideLater] {
        if (document->batchExportRunning()) {
            hideLater->stop();
            show(document->status());
        }
    });
    connect(document, &Document::batchFinished, notice, [this, show, hideLater] {
        QString text = document->status();
        // The first failures only: the whole list stays in the Edit page's error pill.
        const QStringList failures = document->error().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (!failures.isEmpty())
            text += QLatin1Char('\n') + failures.mid(0, 4).join(QLatin1Char('\n')) +
                    (failures.size() > 4 ? QStringLiteral("\n…") : QString());
        show(text);
        hideLater->start();
    });
    connect(viewStack, &QStackedWidget::currentChanged, notice, [notice](int index) {
        if (index == 0)
            notice->hide();
    });
}
