#pragma once
// One release offered by the update feed.

#include <QString>
#include <QVersionNumber>
#include <QtGlobal>

namespace updater {

struct Release {
    QVersionNumber version;
    QString tag;
    QString name;
    QString notes; // Markdown
    QString pageUrl;
    QString assetName; // the Windows installer; empty for a shop release
    QString assetUrl;
    QString sha256; // lower-case hex; empty when the feed gives none
    QString changelogUrl;
    qint64 size = 0; // bytes; 0 when unknown
};

} // namespace updater
