#pragma once
// Every metadata change the user makes reaches the picture files here: jobs
// written one picture after another by ExifTool off the GUI thread, failures
// and conflicts brought back to the GUI thread and put to the user, and the
// caller told once which pictures were written. All saves of the process
// share one queue, so one picture is never written by two saves at once.

#include "library/Facts.h"
#include "library/MetadataFields.h"
#include "library/MetadataWriter.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace metadata {

struct Job {
    QString path;
    ChangeSet changes;
    library::Facts facts; // what the caller believed the picture held
    QString stamp;        // the facts' stamp
};

// Gets the written paths, exactly once, on the GUI thread.
using DoneCallback = std::function<void(const QStringList &written)>;

// The boxes the save jobs show, asked through one interface: the main window
// installs message boxes over `parent` (null when that widget is gone).
class SavePrompts {
public:
    virtual ~SavePrompts() = default;
    // A warning box with OK.
    virtual void warn(QObject *parent, const QString &title, const QString &text) = 0;
    // An information box with OK.
    virtual void inform(QObject *parent, const QString &title, const QString &text) = 0;
    // A question with "Use Halvex's" (true) and "Keep the files'" (false,
    // also when the box is closed).
    virtual bool useOurValues(QObject *parent, const QString &title, const QString &text,
                              const QString &details) = 0;
};
// Without prompts installed (a run without a window), the texts go to the
// log and conflicts keep the files' values.
void setSavePrompts(std::shared_ptr<SavePrompts> prompts);

// Starts the jobs on the save queue and returns at once.
void runJobs(std::vector<Job> jobs, QObject *parent, DoneCallback done, bool force);
// The form's changed fields for each picture, left out where a picture
// already holds them (keywords, people and pets are always written).
void saveFormField(const QStringList &paths, const ChangeSet &changes,
                   const std::function<library::Facts(const QString &)> &getFacts, QObject *parent,
                   DoneCallback done);
// One field's value (empty clears it) for many pictures, as they are now on
// disk. Without ExifTool only the box is shown and done is not called.
void saveFieldToPictures(const QStringList &paths, const QString &key, const QString &value, QObject *parent,
                         DoneCallback done);

// Tests put another writer in writeMetadata's place (empty: the real one).
using MetadataWriterFunction = std::function<MetadataWriteResult(
    const QString &, const ChangeSet &, const library::Facts &, const QString &, bool)>;
void setMetadataWriterForTesting(MetadataWriterFunction writer);

} // namespace metadata
