// Picture on White: the picture alone, full screen, on white.

#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/OnWhiteGeometry.h"

#include "document/Document.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace onwhite {

// Shows the Document's picture fitted and centred inside a white margin, either in a full-screen
// window or as a grabbed image. Both showOnWhite and grabOnWhite build the same widget, whose
// paint event passes its size and the current image to onwhite::paint, which asks pictureRect for
// the place. The widget keeps no copy of its own, so an imageChanged signal needs only a repaint.
QRectF pictureRect(const QSizeF &view, const QSizeF &picture)
{
    const double m = 0.08 * std::min(view.width(), view.height());
    const QRectF frame(m, m, view.width() - 2 * m, view.height() - 2 * m);
    // The tighter side decides the scale. For a 1920 x 1080 view the frame is 1747.2 x 907.2, so a
    // 6000 x 4000 picture gets min(0.2268, 0.2912) and is drawn 1360.8 x 907.2.
    const double s = std::min(frame.height() / picture.height(), frame.width() / picture.width());
    const QSizeF size(picture.width() * s, picture.height() * s);
    return QRectF(frame.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

void paint(QPainter &p, const QSize &view, const QImage &picture)
{
    p.fillRect(QRect(QPoint(0, 0), view), Qt::white);
    // pictureRect divides by the picture's sides, so a null image must stop here.
    if (picture.isNull())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(pictureRect(QSizeF(view), QSizeF(picture.size())), picture);
}

} // namespace onwhite

namespace {

class OnWhite : public QWidget {
public:
    explicit OnWhite(Document *document) : QWidget(nullptr, Qt::FramelessWindowHint), document(document)
    {
        // The window has no parent to delete it, so closing it has to.
        setAttribute(Qt::WA_DeleteOnClose);
        setCursor(Qt::BlankCursor);
        setFocusPolicy(Qt::StrongFocus);
        connect(document, &Document::imageChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void mousePressEvent(QMouseEvent *) override { close(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_L || event->key() == Qt::Key_Escape)
            close();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        onwhite::paint(p, size(), document->image());
    }

private:
    Document *document;
};

} // namespace

void MainWindow::showOnWhite()
{
    if (document->image().isNull())
        return;
    auto *view = new OnWhite(document);
    view->setScreen(screen());
    view->setGeometry(screen()->geometry());
    view->showFullScreen();
    view->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
}

QImage MainWindow::grabOnWhite()
{
    OnWhite view(document);
    // This view lives on the stack and must not delete itself.
    view.setAttribute(Qt::WA_DeleteOnClose, false);
    view.resize(size());
    return view.grab().toImage();
}
