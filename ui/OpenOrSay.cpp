#include "ui/OpenOrSay.h"

#include <QDesktopServices>
#include <QMessageBox>

bool openOrSay(const QUrl &url, QWidget *parent, const QString &title, const QString &failure)
{
    if (QDesktopServices::openUrl(url))
        return true;
    QMessageBox::information(parent, title, failure);
    return false;
}
