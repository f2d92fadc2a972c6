#pragma once

class QColor;
class QLabel;

// Gives a label's text a colour. Every refresh shows every slider's value, so
// the palette is set only when the colour changes.
void setTextColor(QLabel *label, const QColor &color);
