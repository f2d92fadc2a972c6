#include "io/CommitSaveFile.h"

QString commitWhole(QSaveFile &file)
{
    if (!file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why.isEmpty() ? QStringLiteral("the file could not be written") : why;
    }
    if (!file.commit()) {
        const QString why = file.errorString();
        return why.isEmpty() ? QStringLiteral("the file could not be written") : why;
    }
    return {};
}
