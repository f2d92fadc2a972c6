#include "ui/library/StatusLine.h"

#include <QEvent>
#include <QFontMetrics>
#include <QSizePolicy>

#include <algorithm>

namespace {

// The place asks for about this many characters ("/home/us…2026/trip"),
// and is left out when fewer than a few would show ("/…s").
constexpr int leastPlaceCharacters = 20;
constexpr int fewestPlaceCharacters = 6;

int advanceOf(const QFontMetrics &metrics, const QString &text)
{
    return text.isEmpty() ? 0 : metrics.horizontalAdvance(text);
}

// The text without the separator it starts with, for a part that stands first.
QString leading(const QString &text)
{
    return text.trimmed().startsWith(QChar(0x00B7)) ? text.trimmed().mid(1).trimmed() : text.trimmed();
}

} // namespace

namespace statusline {

QString fitted(const Parts &parts, const QFontMetrics &metrics, int width)
{
    const QString whole = parts.whole();
    if (advanceOf(metrics, whole) <= width)
        return whole;
    const int countWidth = advanceOf(metrics, parts.count);
    const int placeWidth = advanceOf(metrics, parts.place);
    // The note gives way first, then the place.
    if (placeWidth + countWidth <= width) {
        QString note = metrics.elidedText(parts.note, Qt::ElideRight, width - placeWidth - countWidth);
        // A note cut to a letter or two says nothing: it goes, and the
        // line's tooltip holds it whole.
        if (leading(note).size() < 8)
            note.clear();
        return parts.place + parts.count + note;
    }
    if (!parts.place.isEmpty()) {
        const QString place = metrics.elidedText(parts.place, Qt::ElideMiddle, width - countWidth);
        if (place.size() >= std::min<qsizetype>(fewestPlaceCharacters, parts.place.size()))
            return place + parts.count;
    }
    // No room for the place: the count (or the note alone) on its own.
    const QString alone = parts.count.isEmpty() ? leading(parts.note) : leading(parts.count);
    return metrics.elidedText(alone, Qt::ElideRight, width);
}

int leastWidth(const Parts &parts, const QFontMetrics &metrics)
{
    const int shortPlace = metrics.averageCharWidth() * leastPlaceCharacters;
    if (parts.place.isEmpty() && parts.count.isEmpty())
        return std::min(advanceOf(metrics, parts.note), shortPlace);
    return std::min(advanceOf(metrics, parts.place), shortPlace) + advanceOf(metrics, parts.count);
}

} // namespace statusline

StatusLine::StatusLine(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The line takes what the header leaves.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void StatusLine::setParts(const statusline::Parts &given)
{
    parts = given;
    refit();
}

int StatusLine::leastWidth() const
{
    return statusline::leastWidth(parts, fontMetrics()) + contentsMargins().left() +
           contentsMargins().right();
}

void StatusLine::refit()
{
    const QString text = statusline::fitted(parts, fontMetrics(), contentsRect().width());
    if (text != QLabel::text())
        setText(text);
    const QString whole = leading(parts.whole());
    setToolTip(text == parts.whole() ? QString() : whole);
}

void StatusLine::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refit();
}

void StatusLine::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        refit();
}
