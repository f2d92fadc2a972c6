#pragma once
// Opening an address or folder with the desktop from a command the user chose:
// when no program could be started for it, the window says so instead of
// leaving the click without an answer.

#include <QString>
#include <QUrl>

class QWidget;

// Opens url with the desktop's default program; on failure an information
// box over parent with title and failure. Whether it opened.
bool openOrSay(const QUrl &url, QWidget *parent, const QString &title, const QString &failure);

// What the window says when no file manager could be started to show path.
QString noFileManagerText(const QString &path);

// Says it in an information box over parent (which may be gone by then).
void sayNoFileManager(QWidget *parent, const QString &title, const QString &path);

// Opens folder in the file manager; on failure says so over parent.
bool showFolderOrSay(const QString &folder, QWidget *parent, const QString &title);
