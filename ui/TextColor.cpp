#include "ui/TextColor.h"

#include <QLabel>
#include <QPalette>

void setTextColor(QLabel *label, const QColor &color)
{
    if (label->palette().isBrushSet(QPalette::Active, QPalette::WindowText) &&
        label->palette().color(QPalette::WindowText) == color)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color); // every colour group
    label->setPalette(palette);
}
