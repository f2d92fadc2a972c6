/*
 * Paints the clip's current frame, turned and fitted, with status and notices over it, and passes
 * pointer positions and clicks to the MotionDocument. The document is read afresh at each paint,
 * and its signals trigger the repaints. Painting and probing share frameLayout, so the pixel
 * reported is the one drawn under the pointer. The layout's render size goes back to the document
 * when the document changes or the widget is resized. Each paint records where the notice lies,
 * for the next mouse press to test.
 */
#include "ui/motion/MotionCanvas.h"

#include "motion/MotionDocument.h"
#include "ui/Theme.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>

#include <cmath>

// Keeps a reference to the document, which must outlive the canvas. The open button and the export
// bar are child widgets outside any layout; placeOverlays positions them.
MotionCanvas::MotionCanvas(MotionDocument &doc, QWidget *parent) : QWidget(parent), document(doc)
{
    setMinimumSize(600, 360);
    // Qt no longer clears the background, so paintEvent must fill the whole widget first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held and the probe would not
    // follow the pointer.
    setMouseTracking(true);

    const QColor accent = theme::accentColor();
    openButton = new QPushButton(QStringLiteral("Open…"), this);
    openButton->setCursor(Qt::PointingHandCursor);
    openButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #181818; border: none; "
                                             "border-radius: 5px; padding: 4px 14px; }"
                                             "QPushButton:hover { background: %2; }")
                                  .arg(accent.name(), accent.lighter(115).name()));

    exportBar = new QWidget(this);
    exportBar->setObjectName(QStringLiteral("exportBar"));
    // A plain QWidget needs this to draw the background from its style sheet.
    exportBar->setAttribute(Qt::WA_StyledBackground);
    exportBar->setStyleSheet(
        QStringLiteral(
            "#exportBar { background: rgba(40, 40, 40, 225); border-radius: 14px; }"
            "QLabel { color: #a0a0a0; }"
            "QProgressBar { background: #2a2a2a; border: none; border-radius: 3px; max-height: 6px; }"
            "QProgressBar::chunk { background: %1; border-radius: 3px; }"
            "QPushButton { background: #3a3a3a; color: #e6e6e6; border: none; border-radius: 5px; "
            "padding: 3px 10px; }QPushButton:hover { background: #474747; }")
            .arg(accent.name()));
    auto *row = new QHBoxLayout(exportBar);
    row->setContentsMargins(12, 4, 6, 4);
    row->setSpacing(10);
    exportText = new QLabel(exportBar);
    exportText->setFont(theme::monoFont(10));
    exportProgress = new QProgressBar(exportBar);
    // A thousand steps let the bar move by tenths of a percent.
    exportProgress->setRange(0, 1000);
    exportProgress->setTextVisible(false);
    exportProgress->setFixedWidth(180);
    exportPercent = new QLabel(exportBar);
    exportPercent->setFont(theme::monoFont(10));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), exportBar);
    cancel->setFont(theme::smallFont());
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->setCursor(Qt::PointingHandCursor);
    row->addWidget(exportText);
    row->addWidget(exportProgress);
    row->addWidget(exportPercent);
    row->addWidget(cancel);
    exportBar->hide();

    connect(openButton, &QPushButton::clicked, this, &MotionCanvas::openRequested);
    connect(cancel, &QPushButton::clicked, this, [this] { document.cancelExport(); });
    // A new frame changes neither the size nor the turn, so a repaint is enough.
    connect(&document, &MotionDocument::frameChanged, this, qOverload<>(&QWidget::update));
    // A change may bring in another clip with another size or turn, so the render size is worked
    // out and sent again.
    connect(&document, &MotionDocument::changed, this, [this] {
        openButton->setVisible(!document.clipInfo());
        if (const auto layout = frameLayout())
            document.setViewSize(layout->renderSize);
        update();
    });
    connect(&document, &MotionDocument::statusChanged, this, [this] {
        refreshExportBar();
        update();
    });
    // No signal has come yet, so the first state is set here.
    openButton->setVisible(!document.clipInfo());
}

MotionCanvas::~MotionCanvas() = default;

void MotionCanvas::setBackground(int value)
{
    surround = value;
    update();
}

// Without a clip there is no turn, and the value is 0.
int MotionCanvas::quarterTurns() const
{
    return document.clipInfo() ? document.clipInfo()->quarterTurns : 0;
}

// Worked out anew on each call from the clip, the widget's size and the pixel ratio, so there is
// no stored layout to go stale. None without a clip.
std::optional<FrameLayout> MotionCanvas::frameLayout() const
{
    const auto &clip = document.clipInfo();
    if (!clip)
        return std::nullopt;
    return fitFrame(clip->width, clip->height, clip->quarterTurns, QSizeF(size()), devicePixelRatioF());
}

// Centres the button and the bar by hand. Both take their size hint first, because the bar's width
// changes with its text. Must run after each resize and each change of that text.
void MotionCanvas::placeOverlays()
{
    const int W = width();
    const int H = height();
    openButton->resize(openButton->sizeHint());
    openButton->move(W / 2 - openButton->width() / 2, H / 2 + 40);
    exportBar->resize(exportBar->sizeHint());
    exportBar->move(W / 2 - exportBar->width() / 2, H - exportBar->height() - 10);
}

// Shows the bar only during an export. The values are left alone otherwise, as they cannot be
// seen.
void MotionCanvas::refreshExportBar()
{
    exportBar->setVisible(document.isExporting());
    if (document.isExporting()) {
        const double progress = document.exportFraction();
        exportText->setText(document.statusText());
        exportProgress->setValue(int(std::lround(progress * 1000)));
        // Cut off, not rounded, so 100% appears only at the end: 0.996 puts the bar at 996 and the
        // text at 99%.
        exportPercent->setText(QStringLiteral("%1%").arg(int(progress * 100)));
        placeOverlays();
    }
}

// Draws the items side by side in a rounded box centred on centreX with its lower edge at bottomY,
// and returns the box so that the caller can test clicks against it. The width is measured first,
// since the left edge depends on it: texts of 100 px in all give a box of 124, with 12 free at
// each end.
QRectF MotionCanvas::drawPill(QPainter &painter, double centreX, double bottomY,
                              const std::vector<PillItem> &items, const QFont &font, const QColor &background)
{
    const QFontMetricsF metrics(font);
    const double sep = metrics.horizontalAdvance(QStringLiteral("   "));
    double total = 0;
    // The gap goes between items only, hence not before the first.
    for (std::size_t i = 0; i < items.size(); ++i)
        total += metrics.horizontalAdvance(items[i].first) + (i > 0 ? sep : 0);
    const double height = metrics.height() + 10;
    const QRectF pill(centreX - (total + 24) / 2, bottomY - height, total + 24, height);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(pill, height / 2, height / 2);
    painter.setFont(font);
    double x = pill.left() + 12;
    for (const auto &[text, colour] : items) {
        const double advance = metrics.horizontalAdvance(text);
        painter.setPen(colour);
        // One pixel more than measured, so that rounding does not cut the last letter.
        painter.drawText(QRectF(x, pill.top(), advance + 1, height), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += advance + sep;
    }
    painter.restore();
    return pill;
}

// Paints from back to front: surround, frame or empty state, status, notice.
void MotionCanvas::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor fill = surround == 0   ? QColor::fromRgbF(0.07f, 0.07f, 0.07f)
                        : surround == 1 ? QColor::fromRgbF(0.4663f, 0.4663f, 0.4663f)
                        : surround == 2 ? QColor(255, 255, 255)
                                        : QColor(Qt::black);
    painter.fillRect(rect(), fill);
    painter.setRenderHint(QPainter::Antialiasing);

    const auto layout = frameLayout();
    const QImage &image = document.picture();
    if (layout && !image.isNull()) {
        const int r = quarterTurns();
        // The layout's rectangle is measured after the turn, but the image is drawn before it. A
        // turned clip shown at 300 × 500 is therefore drawn at 500 × 300, and the rotation makes
        // it fit.
        QSizeF drawn = layout->rect.size();
        if (r % 2 != 0)
            drawn.transpose();
        painter.save();
        // With the origin at the centre the frame turns about its own middle, and the image starts
        // at minus half its size.
        painter.translate(layout->rect.center());
        painter.rotate(r * 90.0);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), image);
        painter.restore();
    } else if (!document.clipInfo()) {
        // Only when no clip is open; a clip whose picture has not arrived shows the bare surround.
        drawEmptyState(painter);
    }

    // The export bar sits in the same place at the bottom and shows the status text itself.
    if (!document.isExporting())
        drawStatusPill(painter);

    // Emptied at each paint, so a notice that is gone leaves no area that reacts to clicks.
    noticeRect = QRectF();
    if (!document.noticeText().isEmpty())
        noticeRect = drawPill(painter, width() / 2.0, height() - 44.0, {{document.noticeText(), Qt::white}},
                              theme::smallFont(), QColor(215, 45, 45, 217));
}

// Draws a film strip mark and two lines of text around the centre. The colours are darker on the
// white surround, where the usual ones would be hard to read.
void MotionCanvas::drawEmptyState(QPainter &painter)
{
    const bool white = surround == 2;
    const QColor a = white ? QColor(60, 60, 60) : theme::dimTextColor();
    const QColor b = white ? QColor(130, 130, 130) : theme::faintTextColor();
    const double W = width();
    const double cy = height() / 2.0;

    painter.save();
    painter.setPen(QPen(b, 1.2));
    painter.setBrush(Qt::NoBrush);
    const QRectF mark(W / 2 - 24, cy - 48, 48, 36);
    painter.drawRoundedRect(mark, 4, 4);
    painter.drawLine(QPointF(mark.left() + 9, mark.top()), QPointF(mark.left() + 9, mark.bottom()));
    painter.drawLine(QPointF(mark.right() - 9, mark.top()), QPointF(mark.right() - 9, mark.bottom()));
    // The holes lie between the outer edge and the upright line on each side: 3 to 6 px within the
    // left 9, and 42 to 45 within the right 9.
    for (const double dx : {3.0, 42.0})
        for (const double dy : {5.0, 12.5, 20.0, 27.5})
            painter.drawRect(QRectF(mark.left() + dx, mark.top() + dy, 3, 3.5));

    QFont title = theme::bodyFont();
    title.setPixelSize(15);
    title.setWeight(QFont::Medium);
    painter.setFont(title);
    painter.setPen(a);
    painter.drawText(QRectF(0, cy, W, 22), Qt::AlignCenter, QStringLiteral("Drop a log clip here"));
    painter.setFont(theme::smallFont());
    painter.setPen(b);
    // The lines are 22 and 18 px high, so the text ends 40 px below the centre, where
    // placeOverlays puts the open button.
    painter.drawText(
        QRectF(0, cy + 22, W, 18), Qt::AlignCenter,
        QStringLiteral("N-Log, V-Log, Apple Log, F-Log, Canon Log, S-Log3 or I-Log, in any movie"));
    painter.restore();
}

// The pill holds the pixel readout while the pointer is on the frame, otherwise the status text.
// The grading time is left out during a readout; the log and opening marks are added in both
// cases.
void MotionCanvas::drawStatusPill(QPainter &painter)
{
    const bool white = surround == 2;
    const QColor background = white ? QColor(235, 235, 235, 230) : QColor(40, 40, 40, 220);
    const QColor a = white ? QColor(70, 70, 70) : theme::dimTextColor();
    const QColor b = white ? QColor(140, 140, 140) : theme::faintTextColor();
    const QString &probe = document.probeReadout();
    std::vector<PillItem> items{{probe.isEmpty() ? document.statusText() : probe, a}};
    if (document.gradeMilliseconds() > 0 && document.clipInfo() && probe.isEmpty())
        items.emplace_back(QStringLiteral("%1 ms").arg(document.gradeMilliseconds(), 0, 'f', 0), b);
    if (document.showingLog())
        items.emplace_back(QStringLiteral("log footage"), QColor(255, 159, 10, 230));
    if (document.isOpening())
        items.emplace_back(QStringLiteral("opening…"), b);
    drawPill(painter, width() / 2.0, height() - 10.0, items, theme::monoFont(11), background);
}

// A new size moves the overlays and changes the size at which frames should be rendered.
void MotionCanvas::resizeEvent(QResizeEvent *)
{
    placeOverlays();
    if (const auto layout = frameLayout())
        document.setViewSize(layout->renderSize);
}

// Turns the pointer position into a clip pixel. On the margin around the frame clipPointAt returns
// none, which clears the readout just as having no clip does.
void MotionCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const auto &clip = document.clipInfo();
    const auto layout = frameLayout();
    if (clip && layout)
        document.setProbe(
            clipPointAt(*layout, event->position(), clip->width, clip->height, clip->quarterTurns));
    else
        document.setProbe(std::nullopt);
}

// No moves arrive once the pointer has left, so the last readout would stay.
void MotionCanvas::leaveEvent(QEvent *)
{
    document.setProbe(std::nullopt);
}

// A click on the notice dismisses it; clicks elsewhere do nothing here. The rectangle is the one
// from the last paint, so it matches what the user sees.
void MotionCanvas::mousePressEvent(QMouseEvent *event)
{
    if (!noticeRect.isEmpty() && noticeRect.contains(event->position()))
        document.dismissNotice();
}
