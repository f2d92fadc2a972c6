#pragma once
// A button that is pressed again and again, whose action shows or hides
// controls above it (Randomize: each film brings its own), stays under the
// pointer: the block above keeps at least the height it had, the scroll area
// scrolls by whatever the block grew, and only when the pointer (or the
// keyboard focus) leaves the button does the block close up again.

class QAbstractButton;
class QWidget;

// Keeps button in place against the changes of above, a widget laid out
// above it in the same scroll area. Lives as long as the button.
void keepButtonInPlace(QAbstractButton *button, QWidget *above);
