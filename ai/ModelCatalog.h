#pragma once
// The fixed catalog of downloadable models: what each is, where its files
// come from, their exact sizes and digests, and whether they are in place.

#include <QList>
#include <QString>

namespace aitools {

struct ArchiveMember {
    QString path; // below the models folder, and the entry's name in the archive
    qint64 size = 0;
};

struct ModelFile {
    QString path; // below the models folder, "/" separators
    QString url;  // empty while no published address is confirmed
    qint64 size = 0;
    QString sha256;               // 64 lower-case hex digits; empty while unconfirmed
    QList<ArchiveMember> members; // empty for a plain file

    // Whether this download is in place below folder (sizes only).
    bool isInstalled(const QString &folder) const;
    bool isInstalled() const;
    // A download may be fetched only when its address and digest are known.
    bool isVerifiable() const { return !url.isEmpty() && sha256.size() == 64; }
};

struct ModelInfo {
    QString id;
    QString title;
    QString licence;
    QString source;
    QList<ModelFile> files;
};

const QList<ModelInfo> &modelCatalog();

// The reason a model file below folder is missing, with what a user needs to
// put it in place: its exact size and model id (for a file the catalog
// lists) and the folder.
QString missingModelText(const QString &path, const QString &folder);

// The folder that the catalog and the downloads use.
QString modelsFolderForDownloads();

} // namespace aitools
