/*
 * Shows the start-up window and moves its bar smoothly towards the progress reported to it.
 * Callers raise a target, advance() lets the shown value follow it by the clock, and painting
 * reads only the shown value. A timer drives this once events are being processed; before that,
 * setProgress() and setMessage() paint and pump events themselves. After finish() the timer waits
 * for a full bar and a minimum time on screen, then fades the window out. Closing deletes the
 * object, so it must live on the heap and pointers to it end there.
 */
#include "app/Splash.h"
#include "app/BrandingImages.h"

#include "film/FilmPack.h"
#include "platform/AppData.h"
#include "ui/Theme.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr int kWidth = 840;
constexpr int kHeight = 500;
// The bar runs from x 340 to 792, in the same column as the text, leaving 48 units to the card's
// right edge.
constexpr double kBarLeft = 340;
constexpr double kBarWidth = 452;

const char *const kLegalNotice = "© 2026 Corvane Studio. All rights reserved.\n"
                                 "Halvex is licensed, not sold, under the terms of its licence agreement.";

// Artwork is drawn at twice the layout resolution: a quarter of the file's
// pixels in layout units.
QPixmap loadArtwork(const QString &path)
{
    const QImage image = readBrandingPng(path);
    if (image.isNull())
        return {};
    // Rounding before doubling keeps the pixel size even, so the layout size is whole: a file 1002
    // pixels wide gives 251 units, drawn from 502 pixels. The sides are rounded separately, hence
    // no fixed aspect ratio. An unreadable file gives a null pixmap, which paintEvent() leaves
    // out.
    const QSize size(2 * qRound(image.width() / 4.0), 2 * qRound(image.height() / 4.0));
    QPixmap pixmap = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(2);
    return pixmap;
}

QFont serifFont(int pixelSize, bool italic)
{
    QFont font(QStringLiteral("Georgia"));
    font.setStyleHint(QFont::Serif);
    font.setPixelSize(pixelSize);
    font.setItalic(italic);
    return font;
}

// Sized in points, unlike the other fonts here, so it follows the screen's logical resolution.
QFont edgeFont(int pointSize)
{
    QFont font(QStringLiteral("Consolas"));
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(pointSize);
    font.setWeight(QFont::Bold);
    return font;
}

QFont bodyFontAt(int pixelSize)
{
    QFont font = theme::bodyFont();
    font.setPixelSize(pixelSize);
    font.setWeight(QFont::Normal);
    return font;
}

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// Draws one strip of film edge and leaves its own pen, brush and font set on the painter, so the
// caller must choose its own afterwards.
void drawFilmEdge(QPainter &p, const QRectF &edge, bool top)
{
    p.fillRect(edge, QColor(42, 27, 14));

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(14, 14, 13));
    // The holes are shifted towards the middle of the card to make room for the lettering at the
    // outer edge. In the top strip, 42 high, they span y 23 to 33, and in the bottom one 468 to
    // 478.
    const double holeTop = edge.center().y() - 5 + (top ? 7 : -6);
    // A hole is drawn only if it fits entirely: at width 840 the last of 31 starts at 824 and ends
    // at 839.
    for (double x = edge.left() + 14; x + 15 < edge.right(); x += 27)
        p.drawRoundedRect(QRectF(x, holeTop, 15, 10), 2.5, 2.5);

    p.setPen(QColor(214, 150, 60));
    p.setFont(edgeFont(8));
    if (top) {
        static const char *const labels[] = {"34", "▸ 34A", "35", "▸ 35A", "36", "▸ 36A"};
        for (int k = 0; k < 6; ++k)
            p.drawText(QPointF(edge.left() + 40 + 138 * k, edge.top() + 13), QString::fromUtf8(labels[k]));
    } else {
        const QString text = QString::fromUtf8("HALVEX  ·  400  ·  CORVANE");
        for (int k = 0; k < 3; ++k)
            p.drawText(QPointF(edge.left() + 30 + 280 * k, edge.bottom() - 5), text);
    }
}

QString counted(qsizetype count, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

// Films count only if they are offered as film, papers all count. If reading the index throws a
// runtime error, the version stands alone.
QString splashVersionLine(const QString &version, const QString &packsFolder)
{
    const QString line = QStringLiteral("Version %1").arg(version);
    try {
        const QJsonObject index = readJsonObject(QDir(packsFolder).filePath(QStringLiteral("index.json")));
        const std::vector<StockInfo> films = readStockIndex(index, QStringLiteral("filming"));
        const std::vector<StockInfo> papers = readStockIndex(index, QStringLiteral("printing"));
        const auto offered = std::count_if(films.begin(), films.end(),
                                           [](const StockInfo &film) { return film.offeredAsFilm(); });
        // The three texts go in with one call, so a percent sign inside the version is not taken
        // for a placeholder.
        return QStringLiteral("%1  ·  %2  ·  %3")
            .arg(line, counted(offered, "film", "films"),
                 counted(qsizetype(papers.size()), "paper", "papers"));
    } catch (const std::runtime_error &) {
        return line; // no pack to count
    }
}

int splashPercent(double shown)
{
    // Rounded down, so 100 appears only when the bar is full. The small addition makes up for
    // binary fractions: 0.29 * 100 comes out just below 29 and would otherwise show as 28.
    return int(std::floor(shown * 100 + 0.000001));
}

Splash::Splash()
{
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::BusyCursor);

    product_ = QPixmap::fromImage(productPicture());
    canister_ = loadArtwork(QStringLiteral(":/branding/leader-canister.png"));
    leader_ = loadArtwork(QStringLiteral(":/branding/leader-strip.png"));
    message_ = QStringLiteral("Starting…");
    versionLine_ = splashVersionLine(QCoreApplication::applicationVersion(), makeAppData().packs);

    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Must run before any call to advance(), which measures from it; the minimum time on screen
    // counts from here too.
    clock_.start();
    timer_ = new QTimer(this);
    timer_->setInterval(16);
    connect(timer_, &QTimer::timeout, this, &Splash::tick);
    timer_->start();
}

Splash::~Splash() = default;

// Moves the shown value by the time passed, at a rate that fills the bar in 1.1 s: 110 ms add 0.1,
// up to the target. The time is noted even when the bar is at rest, so a long wait is not saved up
// and spent as a jump later.
void Splash::advance()
{
    const qint64 now = clock_.elapsed();
    shown_ = std::min(shown_ + double(now - lastAdvance_) / 1100.0, target_);
    lastAdvance_ = now;
}

void Splash::setProgress(double fraction)
{
    // Charges the time so far to the old target. Were the target raised first, a step that took
    // seconds would make the bar leap to the new value at once.
    advance();
    // The target only rises here: a smaller fraction, or one that is not a number, leaves it as it
    // was.
    target_ = std::clamp(std::max(target_, fraction), 0.0, 1.0);
    const qint64 now = clock_.elapsed();
    // At most one repaint in 50 ms, so frequent reports do not slow down the loading. The target
    // is already stored, and a later repaint catches up.
    if (now - lastRepaint_ < 50)
        return;
    lastRepaint_ = now;
    repaint();
    // The event loop does not run yet: let the splash paint, keep input waiting.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Sets the bar without animation, downwards too, and does not repaint. With both values equal the
// next advance() leaves them alone. Not-a-number is handled first because clamp would let it
// through.
void Splash::setProgressNow(double fraction)
{
    const double clamped = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    target_ = clamped;
    shown_ = clamped;
}

void Splash::setMessage(const QString &text)
{
    message_ = text;
    advance();
    // Not held to the 50 ms limit, so the message is on screen before the work it announces
    // begins.
    repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Only sets the goal; the rest of the way, the fade and the closing are left to tick(), so events
// must be processed from here on.
void Splash::finish()
{
    advance();
    message_ = QStringLiteral("Ready");
    target_ = 1;
    finished_ = true;
}

void Splash::tick()
{
    advance();
    // The bar reaches exactly 1 because advance() caps it at the target. The 1.8 s count from
    // construction, so even a quick start leaves the splash readable.
    if (finished_ && shown_ >= 1 && clock_.elapsed() >= 1800)
        fadeOut();
    // A bar at rest changes only in its shimmer: the rest of the picture is
    // not drawn again every frame (a batch export keeps the splash up for
    // its whole run).
    const double filled = shown_ * kBarWidth;
    if (fading_ || shown_ != tickShown_ || !(filled > 2)) {
        tickShown_ = shown_;
        update();
    } else {
        // Covers the bar and the shimmer, which paintEvent() clips to this same rectangle;
        // enlarging one means enlarging the other.
        update(QRectF(kBarLeft, 301, filled, 4).toAlignedRect());
    }
}

void Splash::fadeOut()
{
    // tick() calls this again on each frame until the window closes, so only the first call may
    // start an animation.
    if (fading_)
        return;
    fading_ = true;
    auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
    fade->setDuration(450);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    // Slow at first: halfway through, at 225 ms, the opacity is still about 0.88.
    fade->setEasingCurve(QEasingCurve::InCubic);
    connect(fade, &QPropertyAnimation::finished, this, &QWidget::close);
    fade->start();
}

QImage Splash::renderImage()
{
    QImage image(kWidth * 2, kHeight * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

// A click dismisses the splash even before finish(). While setProgress() and setMessage() pump
// events, clicks are held back, so one made then takes effect later.
void Splash::mousePressEvent(QMouseEvent *)
{
    fadeOut();
}

void Splash::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    const QColor accent = theme::accentColor();

    // The card with rounded corners; everything after stays inside it.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath cardPath;
    cardPath.addRoundedRect(card, 14, 14);
    p.setClipPath(cardPath);
    p.fillRect(card, QColor(14, 14, 13));
    QRadialGradient warmth(QPointF(190, 250), 420);
    warmth.setColorAt(0, QColor(48, 40, 26));
    warmth.setColorAt(0.55, QColor(22, 21, 19));
    warmth.setColorAt(1, QColor(14, 14, 13));
    p.fillRect(card, warmth);

    drawFilmEdge(p, QRectF(0, 0, 840, 42), true);
    drawFilmEdge(p, QRectF(0, 458, 840, 42), false);

    const QRectF art(52, 118, 250, 250);
    QRadialGradient glow(art.center(), 170);
    glow.setColorAt(0, withAlpha(accent, 70));
    glow.setColorAt(1, withAlpha(accent, 0));
    p.fillRect(art.adjusted(-90, -90, 90, 90), glow);
    if (!product_.isNull())
        p.drawPixmap(art, product_, QRectF(product_.rect()));

    QFont tagline = theme::bodyFont();
    tagline.setPixelSize(11);
    tagline.setWeight(QFont::DemiBold);
    tagline.setLetterSpacing(QFont::AbsoluteSpacing, 3.2);
    p.setFont(tagline);
    p.setPen(accent);
    p.drawText(QPointF(340, 112), QStringLiteral("FILM LOOKS FROM THE DIGITAL LAB"));

    p.setFont(serifFont(84, false));
    p.setPen(QColor(244, 241, 234));
    p.drawText(QPointF(336, 196), QStringLiteral("Halvex"));

    p.setFont(serifFont(25, true));
    p.setPen(QColor(196, 190, 178));
    p.drawText(QPointF(340, 236), QStringLiteral("by Corvane Studio"));

    p.setFont(bodyFontAt(12));
    p.setPen(QColor(140, 135, 125));
    p.drawText(QPointF(340, 266), versionLine_);

    const double filled = shown_ * kBarWidth;
    p.fillRect(QRectF(kBarLeft, 302, kBarWidth, 1.5), QColor(255, 255, 255, 28));
    p.fillRect(QRectF(kBarLeft, 302, filled, 1.5), withAlpha(accent, 150));

    if (!fading_ && filled > 2) {
        const double phase = std::fmod(double(clock_.elapsed()) / 1400.0, 1.0);
        // The band is 120 wide and starts just left of the bar, at 220 to 340. It ends just past
        // the filled part: with the bar half full, filled is 226 and x0 runs up to 566, which is
        // 340 + 226. Being out of sight at both ends, it can start over every 1.4 s without a
        // visible jump.
        const double x0 = 220 + (filled + 120) * phase;
        QLinearGradient shimmer(x0, 0, x0 + 120, 0);
        shimmer.setColorAt(0, withAlpha(accent, 0));
        shimmer.setColorAt(0.5, withAlpha(accent, 230));
        shimmer.setColorAt(1, withAlpha(accent, 0));
        p.save();
        // Replaces the card's clip for the moment; the restore below brings that back.
        p.setClipRect(QRectF(kBarLeft, 301, filled, 4));
        p.fillRect(QRectF(x0, 301.5, 120, 2.5), shimmer);
        p.restore();
    }

    p.setFont(bodyFontAt(12));
    p.setPen(QColor(170, 164, 152));
    p.drawText(QPointF(340, 326), message_);

    if (!canister_.isNull() && !leader_.isNull()) {
        p.save();
        p.setClipRect(QRectF(77, 360, 245, 100), Qt::IntersectClip);
        // The strip slides left as progress grows, from x 69.5 at 0 to -163.75 at 1. The clip
        // hides what lies left of 77, and the canister is drawn afterwards to cover that cut.
        p.drawPixmap(QPointF(22 + (190 - 933 * shown_) / 4, 382), leader_);
        p.restore();
        p.drawPixmap(QPointF(30.75, 367.25), canister_);
        p.setFont(edgeFont(10));
        p.setPen(QColor(214, 150, 60));
        p.drawText(QRectF(84.5, 365, 80, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1%").arg(splashPercent(shown_)));
    }

    p.setFont(bodyFontAt(11));
    p.setPen(QColor(128, 123, 114));
    p.drawText(QRectF(340, 352, 452, 96), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QString::fromUtf8(kLegalNotice));

    // The outline's pen lies half outside the card path, so the clip must go or it would cut that
    // half away.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 22), 1));
    p.drawRoundedRect(card, 14, 14);
}
