// The rating and label keys on the Edit page: 0 to 5 stars, X rejects, 6 to
// 9 label the picture open for editing (or the selection it belongs to), as
// the grid and browse views already do. They are window keys so they work
// wherever the focus is on the page; typing into a text field keeps its keys.

#include "ui/mainwindow/MainWindow.h"

#include "document/Document.h"
#include "ui/library/Filmstrip.h"
#include "ui/mainwindow/WindowParts.h"

#include <QShortcut>
#include <QStackedWidget>

void MainWindow::buildRatingKeys()
{
    QList<QShortcut *> keys;
    for (int key = Qt::Key_0; key <= Qt::Key_9; ++key)
        keys.append(makeShortcut(QKeySequence(key), this,
                                 [this, key] { filmstrip->rateKey(key, document->currentFile()); }));
    keys.append(makeShortcut(QKeySequence(Qt::Key_X), this,
                             [this] { filmstrip->rateKey(Qt::Key_X, document->currentFile()); }));
    // The grid and browse views read these keys themselves; a window key
    // would take them first.
    const auto follow = [this, keys] {
        const bool editPage = viewStack->currentIndex() == 0;
        for (QShortcut *key : keys)
            key->setEnabled(editPage);
    };
    connect(viewStack, &QStackedWidget::currentChanged, this, follow);
    follow();
}
