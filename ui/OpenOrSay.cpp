#include "ui/OpenOrSay.h"

#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>

bool openOrSay(const QUrl &url, QWidget *parent, const QString &title, const QString &failure)
{
    if (QDesktopServices::openUrl(url))
        return true;
    QMessageBox::information(parent, title, failure);
    return false;
}

QString noFileManagerText(const QString &path)
{
    return QStringLiteral("No file manager could be started to show %1.").arg(QDir::toNativeSeparators(path));
}

void sayNoFileManager(QWidget *parent, const QString &title, const QString &path)
{
    QMessageBox::information(parent, title, noFileManagerText(path));
}

bool showFolderOrSay(const QString &folder, QWidget *parent, const QString &title)
{
    return openOrSay(QUrl::fromLocalFile(folder), parent, title, noFileManagerText(folder));
}
