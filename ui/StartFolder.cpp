#include "ui/StartFolder.h"

#include <QDir>
#include <QFileInfo>

namespace startfolder {

QString nearestExisting(const QString &folder)
{
    if (!folder.isEmpty()) {
        QString at = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        for (;;) {
            if (QFileInfo(at).isDir())
                return at;
            const QString up = QFileInfo(at).path();
            if (up == at || up.isEmpty())
                break;
            at = up;
        }
    }
    return QDir::homePath();
}

} // namespace startfolder
