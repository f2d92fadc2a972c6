#pragma once
// The small "?" help marks beside sliders and toggles, shown or hidden all at
// once through one setting, and the pop-up that a click on one opens.

#include <QString>
#include <functional>

class QToolButton;
class QWidget;

bool helpMarksShown();
void setHelpMarksShown(bool on);

// A help mark as a child of owner; the caller places it. text() gives the
// explanation at the moment of the click.
QToolButton *helpButton(QWidget *owner, std::function<QString()> text);

void showHelpPopup(QWidget *anchor, const QString &title, const QString &text);
