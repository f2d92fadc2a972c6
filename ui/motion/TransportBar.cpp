/*
 * Turns clicks and scrubber moves into calls on the document, and the document's signals into one
 * full refresh of the bar. A click does not change the bar itself: play calls togglePlay, and the
 * icon follows once a signal runs refresh and isPlaying has changed. Times are cut down to whole
 * frames and formatted by transportTimecode; icons are painted by transportIcon. The constructor
 * has to create the widgets before it calls refresh, which uses them without null checks.
 */
#include "ui/motion/TransportBar.h"

#include "motion/MotionDocument.h"
#include "ui/Theme.h"
#include "ui/ValueSlider.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QToolButton>

#include <algorithm>
#include <cmath>

// Counts in whole nominal frames per second, so 29.97 is treated as 30: 100 frames read
// "00:03:10". The result is a frame count and not clock time. A minute at 29.97 is 1798 frames and
// reads "00:59:28".
QString transportTimecode(long long frames, double fps)
{
    // A rate such as 0.4 rounds to 0, which would divide by zero below.
    const long long p = std::max<long long>(1, std::llround(fps));
    const long long s = frames / p;
    const long long f = frames % p;
    return QString::asprintf("%02lld:%02lld:%02lld", s / 60, s % 60, f);
}

QPixmap transportIcon(int kind, double ratio)
{
    // The bitmap is sized in device pixels, 21 a side at a ratio of 1.5. Setting the ratio before
    // the painter is created lets the shapes below keep their coordinates in a 14-unit square.
    const int side = int(std::lround(14 * ratio));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it has to be cleared before shapes are drawn on it.
    // A kind outside 0 to 3 then gives a blank icon.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::dimTextColor());
    const auto triangle = [&p](QPointF a, QPointF b, QPointF c) { p.drawPolygon(QPolygonF({a, b, c})); };
    switch (kind) {
    case 0:
        p.drawRect(QRectF(2, 2, 2, 10));
        triangle({12, 2}, {5, 7}, {12, 12});
        break;
    case 1:
        triangle({3, 2}, {12, 7}, {3, 12});
        break;
    case 2:
        p.drawRect(QRectF(3, 2, 3, 10));
        p.drawRect(QRectF(8, 2, 3, 10));
        break;
    case 3:
        triangle({2, 2}, {9, 7}, {2, 12});
        p.drawRect(QRectF(10, 2, 2, 10));
        break;
    default:
        break;
    }
    return pixmap;
}

namespace {

QLabel *transportLabel(Qt::Alignment alignment, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(theme::monoFont(11));
    // The fixed width keeps the scrubber from moving as the digits change.
    label->setFixedWidth(74);
    label->setAlignment(alignment | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

TransportBar::TransportBar(MotionDocument &doc, QWidget *parent) : QWidget(parent), document(doc)
{
    // A plain QWidget subclass needs this attribute to paint a style sheet background. The object
    // name set next must match the #transport selector, which keeps the background and border off
    // the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("transport"));
    setStyleSheet(QStringLiteral("#transport { background: #262626; border-top: 1px solid black; }"
                                 "QToolButton { border: none; padding: 2px; border-radius: 4px; }"
                                 "QToolButton:hover { background: #3a3a3a; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 7, 14, 7);
    row->setSpacing(10);
    back = makeButton(0, QStringLiteral("Back one frame (←)"));
    play = makeButton(1, QStringLiteral("Play or pause (Space)"));
    forward = makeButton(3, QStringLiteral("Forward one frame (→)"));
    timeLabel = transportLabel(Qt::AlignRight, theme::dimTextColor(), this);
    durationLabel = transportLabel(Qt::AlignLeft, theme::faintTextColor(), this);
    scrubber = new ValueSlider(this);
    row->addWidget(back);
    row->addWidget(play);
    row->addWidget(forward);
    row->addWidget(timeLabel);
    row->addWidget(scrubber, 1);
    row->addWidget(durationLabel);

    connect(back, &QToolButton::clicked, this, [this] { document.stepFrames(-1); });
    connect(play, &QToolButton::clicked, this, [this] { document.togglePlay(); });
    connect(forward, &QToolButton::clicked, this, [this] { document.stepFrames(1); });
    connect(scrubber, &ValueSlider::moved, this, [this](double seconds) { document.seek(seconds); });
    connect(&document, &MotionDocument::changed, this, &TransportBar::refresh);
    connect(&document, &MotionDocument::statusChanged, this, &TransportBar::refresh);
    connect(&document, &MotionDocument::timeChanged, this, &TransportBar::refresh);
    refresh();
}

TransportBar::~TransportBar() = default;

QToolButton *TransportBar::makeButton(int kind, const QString &tooltip)
{
    auto *button = new QToolButton(this);
    button->setIcon(transportIcon(kind, devicePixelRatioF()));
    button->setIconSize(QSize(14, 14));
    button->setToolTip(tooltip);
    // Without focus the buttons can't take key presses: a focused button would treat Space as a
    // click on itself.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void TransportBar::refresh()
{
    const auto &clip = document.clipInfo();
    const double duration = clip ? clip->duration : 0.0;
    const bool playable = duration > 0;
    for (QWidget *w : {static_cast<QWidget *>(back), static_cast<QWidget *>(play),
                       static_cast<QWidget *>(forward), static_cast<QWidget *>(scrubber)})
        w->setEnabled(playable);

    // The refresh also runs at each time change, so the icon is redrawn only when the play state
    // flips. lastPlaying starts as false, which matches the play icon the constructor sets.
    if (document.isPlaying() != lastPlaying) {
        lastPlaying = document.isPlaying();
        play->setIcon(transportIcon(lastPlaying ? 2 : 1, devicePixelRatioF()));
        ++iconDraws;
    }
    // The lower limit keeps the range from being empty when no clip is open. The range is set
    // before the value, so the playhead is placed against the current clip's length.
    scrubber->setRange(0, std::max(0.001, duration));
    scrubber->setValue(document.playhead());

    const double fps = clip && clip->frameRate > 0 ? clip->frameRate : 25.0;
    // Non-finite or negative inputs count as zero frames.
    const auto frames = [fps](double seconds) {
        // Rounds down, so a frame is counted once it is reached: 1.99 s at 25 fps is 49 frames,
        // "00:01:24". NaN already becomes 0 in the max; infinity gets through to the finite test,
        // which is needed because casting it to an integer is undefined.
        const double n = std::floor(std::max(0.0, seconds) * fps);
        return std::isfinite(n) ? static_cast<long long>(n) : 0LL;
    };
    timeLabel->setText(transportTimecode(frames(document.playhead()), fps));
    durationLabel->setText(transportTimecode(frames(duration), fps));
}
