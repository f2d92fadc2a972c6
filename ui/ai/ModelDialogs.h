#pragma once
// The one gate in front of every AI feature: makes sure a catalog model's
// files are in place, asking and downloading in dialogs over parent. Without
// a parent window the warnings go to standard error and the application's
// event loop runs the download: only for runs where that loop has not started.

#include <QString>

class QWidget;

namespace aitools {
bool ensureModel(const QString &id, QWidget *parent, bool ask);

// Makes the models folder when missing and opens it in the file manager; when
// none could be started, says so over parent.
void showModelsFolder(QWidget *parent);
} // namespace aitools
