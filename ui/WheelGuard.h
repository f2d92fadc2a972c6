#pragma once
// Keeps the mouse wheel for scrolling: a combo box, spin box or slider that
// the user has not clicked into passes the wheel on to the page around it, so
// scrolling a long page never changes a value that passes under the pointer.

class QWidget;

namespace wheelguard {

// Guards every combo box, spin box and slider inside `root`, now present.
void guardChildren(QWidget *root);
// Guards one control, made by a class that owns it (a panel's choice box).
void guardControl(QWidget *control);

} // namespace wheelguard
