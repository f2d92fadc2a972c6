#include "library/FileStamp.h"

#include <QDateTime>
#include <QFileInfo>

namespace thumbs {

FileStamp fileStamp(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    const QDateTime born = info.birthTime();
    return {info.size(), info.lastModified().toMSecsSinceEpoch(), born.isValid() ? born.toMSecsSinceEpoch() : 0};
}

} // namespace thumbs
