#pragma once
// The descriptive fields the user edits: their keys and labels, their
// current values in a picture's facts, and the ExifTool tag assignments
// that write new values, into a sidecar or into the picture file.

#include "library/Facts.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace metadata {

using ChangeSet = QHash<QString, QStringList>;

QStringList fieldValues(const library::Facts &facts, const QString &key);
const QHash<QString, QString> &fieldLabels();

// "-TAG=value" with &, <, > and line breaks escaped for ExifTool's -E.
void addTagArgument(QStringList &arguments, const QString &tag, const QString &value);
// The assignments of one field; `hierarchy` is the picture's current
// hierarchical keywords (read only for "keywords").
void addFieldArguments(QStringList &arguments, const QString &key, const QStringList &values, bool toSidecar,
                       const QStringList &hierarchy);
// New keyword items against the current hierarchy: (flat subjects, kept
// hierarchy entries).
std::pair<QStringList, QStringList> keywordTags(const QStringList &items, const QStringList &hierarchy);

} // namespace metadata
