#pragma once
// The application's one dark theme with its warm accent: installed once at
// start-up, and the colours and fonts that the painted widgets share.

#include <QColor>
#include <QFont>

class QApplication;

namespace theme {

// Sets the style, palette, font and style sheet, and switches tooltip pop-ups
// off for the whole application. Once, before any window exists.
void install(QApplication &app);

QColor panelColor();
QColor textColor();
QColor dimTextColor();
QColor faintTextColor();
QColor accentColor();
QColor darkColor();
QColor switchOnColor();
QColor separatorColor();

QFont bodyFont();
QFont smallFont();
QFont captionFont();
// A dialog's section heading: 14 px, demibold.
QFont headingFont();
QFont monoFont(int pixelSize);

} // namespace theme
