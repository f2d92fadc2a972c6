#pragma once
// Stand-in for showing a picture in the catalog program until that link
// lands: it says so and reports that nothing was started. Delete with the
// real one.

#include <QString>

class QWidget;

// Shows the picture in the catalog program; false: not done.
bool showInOrvik(const QString &path, QWidget *parent);
