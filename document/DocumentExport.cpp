// The export of the open picture: on the render thread with the Document's
// engine, which it holds for its whole length.

#include "document/Document.h"
#include "library/OwnFiles.h"

#include <QFileInfo>

void Document::exportTo(const QString &target, const ExportOptions &options)
{
    if (!shownPicture || !pendingPath.isEmpty() || decoding || exporting) {
        errorText = QStringLiteral("Wait for the image to finish loading, then export.");
        announce(Area::Jobs);
        return;
    }
    // Whatever the road that named it, the file written never takes the
    // place of the picture, its edits or its sidecar.
    if (const QString own = ownfiles::ownFileAt(target, currentPath); !own.isEmpty()) {
        errorText = QStringLiteral("The export would write over %1: choose another name.").arg(own);
        announce(Area::Jobs);
        emit exportFinished(target, false);
        return;
    }
    exporting = true;
    statusText = QStringLiteral("Exporting at full resolution…");
    askEngine([recipe = look.recipe, key = shownPicture->key, target,
               options](DocumentEngine &e) { e.exportTo(recipe, key, target, options); },
              [this, target](auto answer) {
                  const QString error = answer.ok || !answer.error.isEmpty()
                                            ? answer.error
                                            : QStringLiteral("The export failed.");
                  exporting = false;
                  if (!error.isEmpty()) {
                      errorText = error;
                      statusText = statusSummary();
                  } else {
                      statusText = QStringLiteral("Exported %1").arg(QFileInfo(target).fileName());
                  }
                  announce(Area::Jobs);
                  emit exportFinished(target, error.isEmpty());
              });
    announce(Area::Jobs);
}
