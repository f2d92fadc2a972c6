#pragma once
// What the stand-ins of widgets that have not landed yet share: a label that
// says so, and one line on standard error when a command of theirs is used.

#include <QLabel>
#include <QString>

namespace standins {

// A grey label "<what> is not in this build yet." for the place the widget takes.
QLabel *notYetLabel(const QString &what, QWidget *parent);
// Prints "<what> is not available in this build yet." once per call.
void notYet(const char *what);

} // namespace standins
