#pragma once
// The one gate in front of every AI feature: makes sure a catalog model's
// files are in place, asking and downloading in dialogs over parent. Without
// a parent window the warnings go to standard error.

#include <QString>

class QWidget;

namespace aitools {
bool ensureModel(const QString &id, QWidget *parent, bool ask);
}
