/*
 * Shows one picture large and keeps its neighbours decoded, so that a step along the strip can
 * draw at once. The strip's browsedTo signal leads to showPicture, which sets the wanted paths and
 * queues decodes on a two-thread pool; results come back through the application's event queue to
 * pictureLoaded, which stores them and repaints. The maps, lists and widgets belong to the GUI
 * thread, and the workers share just the mutex-guarded set of wanted paths. A generation number
 * per path tells a late result from a valid one. The info panel runs beside this: refreshInfo
 * starts one background job at a time and infoReady takes its text. The full-screen window holds
 * no picture of its own; it draws what this view shows and sends wheel and most key events back to
 * it.
 */
#include "ui/library/BrowseView.h"

#include "library/FactsDatabase.h"
#include "library/ThumbnailCache.h"
#include "library/ThumbnailModel.h"
#include "platform/AppSettings.h"
#include "platform/Jobs.h"
#include "ui/Theme.h"
#include "ui/library/BrowseInfo.h"
#include "ui/library/Filmstrip.h"
#include "ui/library/MetadataForm.h"
#include "ui/library/StripView.h"

#include <QApplication>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// showPicture wants at most four pictures at once, so a full store of eight still leaves room for
// four visited earlier.
constexpr int heldPictures = 8;
// The figures 334 and 358 further down are this width plus one or two 24 pixel margins, so they
// have to change along with it.
constexpr int panelWidth = 310;

// The button takes no focus, so after a click the keyboard stays with the view and the arrow and
// rating keys go on working.
QToolButton *overlayButton(const QString &text, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet("QToolButton { background: rgba(40,40,40,220); color: #e0e0e0; border: 1px solid "
                          "#4a4a4a; border-radius: 5px; padding: 4px 12px; }QToolButton:hover { background: "
                          "rgba(64,64,64,235); }");
    return button;
}

// Picks one of three decode sizes from the primary screen's longest side in device pixels. A 1920
// wide screen at ratio 1 gives 2048; at ratio 1.5 it has 2880 pixels and gives 3840; exactly 2560
// stays 2560. With no screen the preset 2560 by 1440 is used.
int decodeLongSide()
{
    QSize pixels(2560, 1440);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const qreal ratio = screen->devicePixelRatio();
        pixels = QSize(qRound(screen->size().width() * ratio), qRound(screen->size().height() * ratio));
    }
    const int longest = std::max(pixels.width(), pixels.height());
    return longest > 2560 ? 3840 : longest > 2048 ? 2560 : 2048;
}

// Centres the image in the area with its proportions kept, and enlarges a small one too. A 3000 by
// 2000 image in a 900 by 900 area becomes 900 by 600, placed 150 below the area's top.
QRectF fitted(const QSize &image, const QRectF &area)
{
    const QSizeF size = QSizeF(image).scaled(area.size(), Qt::KeepAspectRatio);
    return {area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2,
            size.width(), size.height()};
}

// The step accumulator of the wheel: partial turns carry over.
int wheelRest = 0;

// The browse view's picture alone on a black screen, with a short caption.
class FullView : public QWidget {
public:
    // The window has no parent, so the browse view must delete it itself if it is still open at
    // the end.
    explicit FullView(BrowseView *view) : QWidget(nullptr, Qt::FramelessWindowHint), view(view)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        // paintEvent fills the whole window with black, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Without tracking, Qt reports moves just while a button is held, and the blank cursor
        // would not come back when the mouse is moved.
        setMouseTracking(true);
        setCursor(Qt::BlankCursor);
        overlayTimer.setObjectName(QStringLiteral("captionTimer"));
        overlayTimer.setSingleShot(true);
        overlayTimer.setInterval(1800);
        // A single-shot timer is already inactive when it signals, so this repaint finds
        // isActive() false and leaves the caption out.
        connect(&overlayTimer, &QTimer::timeout, this, qOverload<>(&QWidget::update));
        // pictureChanged also comes when a better image of the same picture arrives. The caption's
        // time starts anew just for another path; the repaint is needed in both cases.
        connect(view, &BrowseView::pictureChanged, this, [this] {
            if (this->view->currentPath() != path) {
                path = this->view->currentPath();
                overlayTimer.start();
            }
            update();
        });
        path = view->currentPath();
        overlayTimer.start();
    }
    bool captionShown() const { return overlayTimer.isActive(); }

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override { close(); }
    void mouseMoveEvent(QMouseEvent *) override { setCursor(Qt::ArrowCursor); }
    // The browse view's own handler does the stepping, so both windows add to the same wheel
    // remainder.
    void wheelEvent(QWheelEvent *event) override { QApplication::sendEvent(view, event); }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_E) {
            // Closing deletes this window later, from the event loop, so the member view can still
            // be read on the next line.
            close();
            emit view->editRequested();
        } else if (event->key() == Qt::Key_F || event->key() == Qt::Key_Escape) {
            close();
        } else {
            QApplication::sendEvent(view, event);
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QImage image = view->shownImage();
        if (!image.isNull())
            painter.drawImage(fitted(image.size(), QRectF(rect())), image);
        // An inactive timer means the caption's 1.8 seconds are over; the picture alone has been
        // drawn by then.
        if (!overlayTimer.isActive() || path.isEmpty())
            return;
        Filmstrip *strip = view->filmstrip();
        QString text = QFileInfo(path).fileName();
        const QStringList &shown = strip->model()->paths();
        // A path that the strip's current list leaves out gives -1, and the caption then shows the
        // file name without a position.
        if (const int i = int(shown.indexOf(path)); i >= 0)
            text += QStringLiteral("   ·   %1 of %2").arg(i + 1).arg(shown.size());
        const int rating = strip->ratingLabelOf(path).rating;
        if (rating > 0)
            text += QStringLiteral("   ") + QString(rating, QChar(0x2605));
        else if (rating < 0)
            text += QStringLiteral("   Rejected");
        const QFont font = theme::bodyFont();
        const QFontMetricsF metrics(font);
        const qreal w = metrics.horizontalAdvance(text) + 28, h = metrics.height() + 14;
        const QRectF box((width() - w) / 2, height() - h - 24, w, h);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 170));
        painter.drawRoundedRect(box, 6, 6);
        painter.setFont(font);
        painter.setPen(QColor(230, 230, 230));
        painter.drawText(box, Qt::AlignCenter, text);
    }

private:
    BrowseView *view;
    QString path;
    QTimer overlayTimer{this};
};

} // namespace

// The strip must already have its model and view, since the constructor connects to both and to
// the view's selection model. The wanted set is held by a shared pointer because each queued job
// keeps its own reference.
BrowseView::BrowseView(Filmstrip *strip, QWidget *parent)
    : QWidget(parent), strip(strip), pool(new QThreadPool(this)), wanted(std::make_shared<Wanted>())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    pool->setMaxThreadCount(2);

    editButton = overlayButton("Edit", "Open this picture to edit (E)", this);
    rateButton =
        overlayButton("Rate in ORVIK",
                      "Give this picture stars or a color label in ORVIK. They show here once ORVIK has "
                      "saved them.",
                      this);
    infoButton = overlayButton("Info", "Show or hide the picture's metadata (I)", this);
    infoButton->setCheckable(true);

    infoPanel = new QScrollArea(this);
    infoPanel->setFrameShape(QFrame::NoFrame);
    infoPanel->setWidgetResizable(true);
    infoPanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    infoPanel->setFocusPolicy(Qt::NoFocus);
    infoPanel->setStyleSheet("QScrollArea { background: #1b1b1b; border-left: 1px solid #2c2c2c; }");
    auto *container = new QWidget;
    container->setStyleSheet("QWidget { background: #1b1b1b; }");
    auto *column = new QVBoxLayout(container);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(0);
    infoLabel = new QLabel;
    infoLabel->setTextFormat(Qt::RichText);
    infoLabel->setWordWrap(true);
    infoLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    infoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    infoLabel->setContentsMargins(16, 4, 14, 16);
    infoLabel->setFont(theme::smallFont());
    // With the width ignored, a long unbroken word cannot force the panel's content wider than the
    // panel, which has no horizontal scroll bar.
    infoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    infoLabel->setStyleSheet("QLabel { background: #1b1b1b; color: #e6e6e6; }");
    form = new MetadataForm(strip, container);
    column->addWidget(form, 0);
    column->addWidget(infoLabel, 1);
    infoPanel->setWidget(container);

    infoTimer = new QTimer(this);
    infoTimer->setInterval(3000);
    connect(infoTimer, &QTimer::timeout, this, &BrowseView::refreshInfo);

    // The stored choice is applied before the button's toggled signal is connected; otherwise
    // setChecked would run setInfoShown and write the setting back while the view is still being
    // built.
    const bool shown = appSettings()->value("browse/info", true).toBool();
    infoPanel->setVisible(shown);
    infoButton->setChecked(shown);
    if (shown)
        infoTimer->start();

    connect(infoButton, &QToolButton::toggled, this, &BrowseView::setInfoShown);
    connect(editButton, &QToolButton::clicked, this, &BrowseView::editRequested);
    connect(rateButton, &QToolButton::clicked, this, [this] {
        if (!current.isEmpty())
            emit rateRequested(current);
    });
    thumbs::ThumbnailModel *model = strip->model();
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this, model](const QModelIndex &top, const QModelIndex &bottom, const QList<int> &roles) {
                if (current.isEmpty())
                    return;
                for (int row = top.row(); row <= bottom.row(); ++row) {
                    // value() returns an empty string for a row outside the list, which cannot
                    // match because current is not empty here.
                    if (model->paths().value(row) != current)
                        continue;
                    update();
                    // A change of the decoration role alone is a new thumbnail and needs just a
                    // repaint. Other roles, or an empty list, which in Qt means that everything
                    // may have changed, also ask for the facts again.
                    if (roles != QList<int>{Qt::DecorationRole})
                        refreshInfo();
                    return;
                }
            });
    // The form edits what strip->targets() returns, so a change of selection has to ask for that
    // list again.
    connect(strip->stripView()->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BrowseView::refreshInfo);
    connect(model, &QAbstractItemModel::modelReset, this, qOverload<>(&QWidget::update));
    connect(strip, &Filmstrip::browsedTo, this, &BrowseView::showPicture);
    // A picture held under a name that another file now has is that file's no more.
    connect(strip, &Filmstrip::filesReplaced, this, &BrowseView::forgetPictures);
    layoutOverlay();
}

// The wanted set is emptied first, so a job that has yet to check it skips its decode. Then the
// queue is dropped and running jobs are waited for. Results already posted to the application find
// their guard null later and do nothing.
BrowseView::~BrowseView()
{
    {
        QMutexLocker lock(&wanted->mutex);
        wanted->paths.clear();
    }
    pool->clear();
    pool->waitForDone();
    delete fullView;
}

QStringList BrowseView::wantedPaths() const
{
    QMutexLocker lock(&wanted->mutex);
    return QStringList(wanted->paths.begin(), wanted->paths.end());
}

// isHidden() tells whether the panel itself was switched off. isVisible() would also be false
// whenever the browse view is not on screen.
bool BrowseView::infoShown() const
{
    return !infoPanel->isHidden();
}

// Makes a picture the current one and queues whatever it and its neighbours still lack. An empty
// path clears the picture and leaves nothing wanted; a path outside the strip's list is loaded
// without neighbours.
void BrowseView::showPicture(const QString &path)
{
    current = path;
    const QStringList &shown = strip->model()->paths();
    const int i = path.isEmpty() ? -1 : int(shown.indexOf(path));
    QStringList list;
    if (!path.isEmpty())
        list.append(path);
    if (i >= 0)
        for (int offset : {1, -1, 2})
            if (i + offset >= 0 && i + offset < shown.size())
                list.append(shown[i + offset]);
    {
        // The set is replaced before the loads are queued, because a job looks itself up in it as
        // it starts. Queued jobs for pictures left behind then end without decoding.
        QMutexLocker lock(&wanted->mutex);
        wanted->paths = QSet<QString>(list.begin(), list.end());
    }
    for (int n = 0; n < list.size(); ++n) {
        // Held pictures move to the end of recent, which runs from least to most recently used.
        // The others get priorities falling from 100, so the current picture is decoded before its
        // neighbours.
        recent.removeAll(list[n]);
        if (images.contains(list[n]))
            recent.append(list[n]);
        else
            loadPicture(list[n], 100 - n);
    }
    // The pictures just asked for stand at the end of the list, so eviction from the front reaches
    // those visited longest ago.
    while (images.size() > heldPictures && !recent.isEmpty())
        images.remove(recent.takeFirst());
    refreshInfo();
    if (isVisible())
        update();
    emit pictureChanged();
}

// The store must be emptied before showPicture runs, since that queues loads just for paths it
// does not find there. Decodes under way are kept and still deliver.
void BrowseView::reload()
{
    images.clear();
    recent.clear();
    if (!current.isEmpty())
        showPicture(current);
}

// Raising the generation makes a decode already begun for the path count for nothing. Taking the
// path out of loading lets showPicture queue a new one at once, even while the old job still runs.
void BrowseView::forgetPictures(const QStringList &paths)
{
    bool heldGone = false;
    for (const QString &path : paths) {
        heldGone = heldGone || path == current || images.contains(path) || loading.contains(path);
        images.remove(path);
        recent.removeAll(path);
        loading.removeAll(path);
        ++generation[path];
    }
    // A dropped neighbour counts as well as the current picture: showPicture then loads again
    // whichever of them is still wanted.
    if (heldGone && !current.isEmpty())
        showPicture(current);
}

// Looks for pictures that are neither shown, held nor loading are ignored, so rendering elsewhere
// does not fill the store. The raised generation keeps a decode under way from overwriting the new
// look.
void BrowseView::takeLook(const QString &path, const QImage &image)
{
    if (image.isNull() || (path != current && !images.contains(path) && !loading.contains(path)))
        return;
    ++generation[path];
    loading.removeAll(path);
    images.insert(path, image);
    if (!recent.contains(path))
        recent.append(path);
    if (path == current)
        update();
}

// Runs on the GUI thread. The path's entry in loading prevents a second job for it, and the
// generation read here goes with the job to be compared on its return.
void BrowseView::loadPicture(const QString &path, int priority)
{
    if (loading.contains(path))
        return;
    loading.append(path);
    const int longSide = decodeLongSide();
    const quint64 started = generation.value(path);
    QPointer<BrowseView> guard(this);
    pool->start(
        [guard, want = wanted, path, longSide, started] {
            bool wantedNow;
            {
                QMutexLocker lock(&want->mutex);
                // Checked as the job starts, not when it was queued: the user may have walked on
                // while it waited.
                wantedNow = want->paths.contains(path);
            }
            const QImage image = wantedNow ? thumbs::loadThumbnail(path, longSide) : QImage();
            // The result is posted to the application object because the view may be gone by then;
            // guard is tested there, on the GUI thread.
            QMetaObject::invokeMethod(
                qApp,
                [guard, path, image, wantedNow, started] {
                    // With another generation, any entry in loading belongs to a newer job, so it
                    // must be left alone.
                    if (!guard || guard->generation.value(path) != started)
                        return;
                    // The entry goes even when the decode was skipped; otherwise the picture could
                    // not be queued again on a later visit.
                    guard->loading.removeAll(path);
                    if (wantedNow)
                        guard->pictureLoaded(path, image);
                },
                Qt::QueuedConnection);
        },
        priority);
}

// Wanted is checked once more because the user may have moved on during the decode. The lock ends
// with its block, so the signal below is sent without it. A null image is stored too: it marks a
// failed decode, which paintEvent reports and showPicture does not repeat.
void BrowseView::pictureLoaded(const QString &path, const QImage &image)
{
    {
        QMutexLocker lock(&wanted->mutex);
        if (!wanted->paths.contains(path))
            return;
    }
    images.insert(path, image);
    recent.removeAll(path);
    recent.append(path);
    while (images.size() > heldPictures && !recent.isEmpty()) {
        const QString oldest = recent.takeFirst();
        // The current picture goes to the back instead of being evicted. With nine held and the
        // current one oldest, it moves to the end and the second oldest is removed. The break ends
        // the loop when nothing else is left to remove.
        if (oldest == current) {
            recent.append(oldest);
            if (recent.size() == 1)
                break;
            continue;
        }
        images.remove(oldest);
    }
    if (path == current) {
        update();
        emit pictureChanged();
    }
}

// Until the large image is there, or when its decode failed, the strip's cached thumbnail stands
// in for it. The result may still be null.
QImage BrowseView::shownImage() const
{
    const QImage held = images.value(current);
    if (!held.isNull())
        return held;
    return strip->model()->cachedThumbnail(current);
}

// Brings the form and the facts up to date for the current picture. The form comes before the busy
// check, so it follows the selection even while a facts job runs, and it is set just when its list
// differs, since the timer calls this every three seconds.
void BrowseView::refreshInfo()
{
    if (infoPanel->isHidden() || current.isEmpty())
        return;
    const QStringList chosen = strip->targets(current);
    if (chosen != form->pictures())
        form->setPictures(chosen);
    // One job at a time: a request made meanwhile is dropped, and infoReady asks again if the
    // picture has changed by then.
    if (infoBusy)
        return;
    infoBusy = true;
    QPointer<BrowseView> guard(this);
    jobs::start([guard, path = current] {
        const QString html = infoHtml(path, library::factsFor(path));
        QMetaObject::invokeMethod(
            qApp,
            [guard, path, html] {
                if (guard)
                    guard->infoReady(path, html);
            },
            Qt::QueuedConnection);
    });
}

void BrowseView::infoReady(const QString &path, const QString &html)
{
    // Cleared before anything else, because refreshInfo would return at once while it is set.
    infoBusy = false;
    if (path != current) {
        refreshInfo();
        return;
    }
    // Unchanged text is not set again, so a timer tick does not disturb the user's text selection
    // or scroll position.
    if (html == shownInfo)
        return;
    const int kept = infoPanel->verticalScrollBar()->value();
    // New text for the same picture keeps the scroll position; another picture starts at the top.
    const bool same = infoLabel->property("path").toString() == path;
    shownInfo = html;
    infoLabel->setText(html);
    infoLabel->setProperty("path", path);
    infoPanel->verticalScrollBar()->setValue(same ? kept : 0);
}

void BrowseView::setInfoShown(bool on)
{
    appSettings()->setValue("browse/info", on);
    infoPanel->setVisible(on);
    {
        // setChecked would otherwise send toggled and call this method a second time when the
        // change came from a key.
        const QSignalBlocker block(infoButton);
        infoButton->setChecked(on);
    }
    if (on) {
        infoTimer->start();
        refreshInfo();
    } else {
        infoTimer->stop();
    }
    layoutOverlay();
    update();
}

// Lays the buttons from right to left, 8 pixels apart. In a 1200 wide view with the panel shown,
// the panel starts at 890 and the Edit button ends at 866; without the panel it ends at 1176.
void BrowseView::layoutOverlay()
{
    const int w = width(), h = height();
    for (QToolButton *button : {editButton, rateButton, infoButton})
        button->resize(button->sizeHint());
    infoPanel->setGeometry(w - panelWidth, 0, panelWidth, h);
    const bool panel = !infoPanel->isHidden();
    editButton->move((panel ? w - 334 : w - 24) - editButton->width(), 12);
    rateButton->move(editButton->x() - 8 - rateButton->width(), 12);
    infoButton->move(rateButton->x() - 8 - infoButton->width(), 12);
    for (QToolButton *button : {editButton, rateButton, infoButton})
        button->raise();
}

void BrowseView::toggleFullView()
{
    if (fullView) {
        fullView->close();
        return;
    }
    auto *full = new FullView(this);
    fullView = full;
    // This runs for every way the window can end, including the delete in the destructor, so
    // fullView is not left pointing at a dead window.
    connect(full, &QObject::destroyed, this, [this] {
        fullView = nullptr;
        setFocus(Qt::OtherFocusReason);
    });
    // Placing the window on this view's screen first makes it open there and not on another
    // monitor.
    if (QScreen *screen = this->screen())
        full->setGeometry(screen->geometry());
    full->showFullScreen();
    full->activateWindow();
    full->setFocus(Qt::OtherFocusReason);
}

void BrowseView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width(), h = height();
    painter.fillRect(rect(), QColor(20, 20, 20));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool panel = !infoPanel->isHidden();
    // Matches layoutOverlay: at 1200 wide with the panel, the area is 842 wide and ends 24 pixels
    // before it. Its bottom lies 8 pixels above the status line.
    const QRectF area(24, 52, panel ? w - 358 : w - 48, h - 100);
    if (current.isEmpty()) {
        painter.setFont(theme::bodyFont());
        painter.setPen(theme::dimTextColor());
        painter.drawText(rect(), Qt::AlignCenter,
                         strip->folder().isEmpty() ? QStringLiteral("Choose a folder to browse its pictures")
                                                   : QStringLiteral("No pictures to show in this folder"));
        return;
    }
    thumbs::ThumbnailModel *model = strip->model();
    const QImage image = shownImage();
    bool drawn = false;
    if (!image.isNull() && area.width() > 0 && area.height() > 0) {
        const QRectF target = fitted(image.size(), area);
        painter.drawImage(target, image);
        drawn = true;
        if (model->isEdited(current)) {
            // A filled badge means that the large edited thumbnail is up to date; an outlined one
            // says that the picture drawn here does not yet show the edits.
            const bool upToDate = thumbs::isEditedLargeThumbnailCurrent(current);
            QFont font = theme::smallFont();
            font.setWeight(QFont::Bold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            const QString text =
                upToDate ? QStringLiteral("EDITED") : QStringLiteral("EDITED · open in Edit to see it here");
            const QFontMetricsF metrics(font);
            const qreal bw = metrics.horizontalAdvance(text) + 20, bh = metrics.height() + 8;
            // The badge sits 10 pixels above the picture but no higher than 12 from the view's
            // top. With a picture at 52 and a badge 22 high it lands at 20; one 35 high would
            // reach 7 and is held at 12.
            const QRectF box(target.center().x() - bw / 2, std::max(12.0, target.top() - bh - 10), bw, bh);
            const QColor green(48, 196, 92);
            painter.setPen(upToDate ? QPen(Qt::NoPen) : QPen(green, 1));
            painter.setBrush(upToDate ? green : QColor(28, 28, 28));
            painter.drawRoundedRect(box, bh / 2, bh / 2);
            painter.setFont(font);
            painter.setPen(upToDate ? QColor(12, 30, 16) : green);
            painter.drawText(box, Qt::AlignCenter, text);
        }
    }
    // An entry in images with nothing drawn means that the decode came back empty. While a load is
    // still pending there is no entry, so the message does not flash up.
    if (!drawn && images.contains(current)) {
        painter.setFont(theme::bodyFont());
        painter.setPen(theme::dimTextColor());
        painter.drawText(area, Qt::AlignCenter,
                         QStringLiteral("This picture can't be shown here. Press E to open it."));
    }

    const QRectF status(24, h - 40, (panel ? w - panelWidth : w) - 48, 28);
    const QFont small = theme::smallFont();
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    QString text = QFileInfo(current).fileName();
    const QStringList &shown = model->paths();
    if (const int i = int(shown.indexOf(current)); i >= 0)
        text += QStringLiteral("   ·   %1 of %2").arg(i + 1).arg(shown.size());
    if (model->isEdited(current))
        text += QStringLiteral("   ·   Edited");
    painter.setPen(theme::textColor());
    painter.drawText(QRectF(24, status.y(), status.width(), status.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, text);
    // x moves along the line: each piece is placed after the measured width of the one before, so
    // a missing rating leaves no gap before the label.
    qreal x = 24 + metrics.horizontalAdvance(text) + 16;
    const xmp::RatingLabel rating = strip->ratingLabelOf(current);
    if (rating.rating != 0) {
        const QString stars =
            rating.rating < 0 ? QStringLiteral("Rejected") : QString(rating.rating, QChar(0x2605));
        painter.setPen(rating.rating < 0 ? QColor(230, 90, 80) : theme::accentColor());
        painter.drawText(QRectF(x, status.y(), metrics.horizontalAdvance(stars) + 1, status.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, stars);
        x += metrics.horizontalAdvance(stars) + 14;
    }
    if (!rating.label.isEmpty()) {
        painter.setPen(QPen(QColor(20, 20, 20), 1.2));
        painter.setBrush(xmp::labelColor(rating.label));
        painter.drawEllipse(QPointF(x + 6, status.center().y()), 6, 6);
        painter.setPen(theme::dimTextColor());
        painter.drawText(
            QRectF(x + 18, status.y(), metrics.horizontalAdvance(rating.label) + 1, status.height()),
            Qt::AlignLeft | Qt::AlignVCenter, rating.label);
    }
    painter.setPen(theme::faintTextColor());
    painter.drawText(
        status, Qt::AlignRight | Qt::AlignVCenter,
        QStringLiteral("← → pictures   ·   F full screen   ·   G grid   ·   I info   ·   E edit"));
}

void BrowseView::keyPressEvent(QKeyEvent *event)
{
    // Combinations with Shift, Ctrl or Alt are passed on, so they can reach a parent. The keypad
    // flag is let through because Qt sets it on the keypad's own keys.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        strip->step(1);
        return;
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        strip->step(-1);
        return;
    case Qt::Key_Home:
        strip->stepToEnd(false);
        return;
    case Qt::Key_End:
        strip->stepToEnd(true);
        return;
    case Qt::Key_F:
        toggleFullView();
        return;
    case Qt::Key_I:
        setInfoShown(infoPanel->isHidden());
        return;
    case Qt::Key_M:
        // The panel is opened first because a field inside a hidden panel cannot take the keyboard
        // focus.
        if (infoPanel->isHidden())
            setInfoShown(true);
        form->focusTitle();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit editRequested();
        return;
    case Qt::Key_Delete:
        // The view removes nothing itself; it sends the strip's signal with the one current path.
        if (!current.isEmpty())
            emit strip->deleteRequested({current});
        return;
    default:
        // A key the strip does not take as a rating goes to the base class, which ignores it so
        // that a parent may handle it.
        if (!strip->rateKey(event->key(), current))
            QWidget::keyPressEvent(event);
    }
}

// Qt reports a usual wheel notch as 120, and finer devices send parts of it. Three events of 50
// make 150: one step back, with 30 carried over. Sideways movement counts when there is no
// vertical part.
void BrowseView::wheelEvent(QWheelEvent *event)
{
    const QPoint angle = event->angleDelta();
    wheelRest += angle.y() != 0 ? angle.y() : angle.x();
    while (wheelRest >= 120) {
        strip->step(-1);
        wheelRest -= 120;
    }
    while (wheelRest <= -120) {
        strip->step(1);
        wheelRest += 120;
    }
    event->accept();
}

void BrowseView::mouseDoubleClickEvent(QMouseEvent *)
{
    emit editRequested();
}

void BrowseView::resizeEvent(QResizeEvent *)
{
    layoutOverlay();
}
