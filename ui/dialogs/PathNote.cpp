/*
 * Draws a label's text with its own line breaking in place of QLabel's. One layout routine serves
 * both measuring and painting, so the height asked for and the lines drawn agree. Setting the path
 * or resizing the label measures again and turns the result into a minimum height.
 */
#include "ui/dialogs/PathNote.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

void PathNote::setPath(const QString &path)
{
    setText(path);
    fitHeight();
}

void PathNote::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    fitHeight();
}

void PathNote::fitHeight()
{
    // For one text and font the result depends on the width alone, so a resize caused by the new
    // minimum height measures the same and ends here.
    const int height = heightForWidth(width());
    if (minimumHeight() != height)
        setMinimumHeight(height);
}

qreal PathNote::layOut(QTextLayout &layout, qreal width) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Margins wider than the label would give a negative width; a line gets at least one
        // pixel.
        line.setLineWidth(std::max<qreal>(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int PathNote::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    QTextLayout layout(text());
    return int(std::ceil(layOut(layout, width - margins.left() - margins.right()))) + margins.top() +
           margins.bottom();
}

QSize PathNote::sizeHint() const
{
    // Like a word-wrapped label: a long path asks for a few lines, never for
    // a dialog as wide as itself.
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // With a 7 pixel average character the text part stops at 280; a 100 pixel path asks for 101.
    const int width = std::min(metrics.horizontalAdvance(text()) + 1, metrics.averageCharWidth() * 40) +
                      margins.left() + margins.right();
    return {width, heightForWidth(width)};
}

QSize PathNote::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.averageCharWidth() * 12, metrics.height()};
}

void PathNote::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect room = contentsRect();
    QTextLayout layout(text());
    layOut(layout, room.width());
    layout.draw(&painter, room.topLeft());
}
