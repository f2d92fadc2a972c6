#pragma once
// Handing a picture or folder to the catalog program ORVIK: found where it is
// installed or running, else the user is asked once where it is and the
// answer is remembered in the setting orvikPath.

#include <QString>

class QWidget;

// Starts ORVIK showing the path; whether it started. Messages and the file
// dialog appear over parent.
bool showInOrvik(const QString &path, QWidget *parent);
