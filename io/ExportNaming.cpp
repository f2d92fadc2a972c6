#include "io/ExportNaming.h"

#include <QFileInfo>

QString uniqueExportPath(const QString &path)
{
    return uniqueExportPath(path, {});
}

QString uniqueExportPath(const QString &path, const std::function<bool(const QString &)> &taken)
{
    const QFileInfo info(path);
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1); // kept as given
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    for (qint64 n = 2;; ++n) {
        // One multi-argument fill: a "%1" inside the base name stays as it is.
        const QString candidate = folder + QStringLiteral("%1-%2.%3").arg(base, QString::number(n), suffix);
        if (!QFileInfo::exists(candidate) && !(taken && taken(candidate)))
            return candidate;
    }
}

QString safeFileName(const QString &name)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString cleaned = name;
    for (QChar &c : cleaned) {
        const char16_t code = c.unicode();
        // Below U+0020, DEL and the C1 controls (NEL is a line break too).
        const bool control = code < 0x20 || (code >= 0x7f && code <= 0x9f);
        if (control || forbidden.contains(c))
            c = QLatin1Char('_');
    }
    cleaned = cleaned.trimmed();
    // "." and ".." name the folder itself or its parent, never a file in it.
    if (!cleaned.isEmpty() && cleaned.count(QLatin1Char('.')) == cleaned.size())
        cleaned.fill(QLatin1Char('_'));
    return cleaned;
}
