#pragma once
// The outcome of one exchange with the catalog program, and the import and
// send that make it. Exchanges never throw: a failure is the report's error.

#include <QString>
#include <QStringList>

namespace collections {

struct Report {
    int created = 0;
    int updated = 0;
    int picturesAdded = 0;
    int picturesRemoved = 0;
    int notInCatalog = 0;
    QStringList notes;
    QString error;

    QString summary() const;
};

Report sendToOrvik(const QStringList &ids);
Report importFromOrvik();

} // namespace collections
