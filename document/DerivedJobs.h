#pragma once
// The Document's derived-file jobs (noise removal, HDR merge, Super Scale):
// the one job that runs at a time, the HDR panel's state, and the edits
// files of derived pictures whose write failed. The writers run on the
// render thread: each fills a hidden working file beside the source and
// gives it a free name only once it is finished.

#include "document/DenoiseOptions.h"
#include "document/DerivedFiles.h"
#include "document/DocumentEngine.h"
#include "engine/RenderEngine.h"
#include "raw/DecodeKey.h"
#include "recipe/Look.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class DerivedJobs {
public:
    // The HDR panel's state: the last merge and a merge started again.
    struct HdrState {
        QString mergedPath;
        std::optional<Look> remergeLook;
        QString remergePath;
        hdr::HdrAutoSettings suggestion;
    };
    // What a writer left: the published file, or the failure's text; the
    // denoiser's source and the merge's report.
    struct Written {
        QString target;
        QString error;
        bool fromDecode = false;
        RenderEngine::HdrResult result;
    };

    // Marks the job running under name and answers the working file its
    // writer fills.
    QString begin(const QString &source, derived::Kind kind, const QString &name);
    void end() { runningNow = false; }
    bool running() const { return runningNow; }
    const QString &name() const { return jobName; }
    HdrState &hdr() { return hdrState; }
    const HdrState &hdr() const { return hdrState; }

    // The writers, on the render thread; they throw nothing. `shown` (one a
    // source): how the program develops the source, for the file's preview.
    static Written removeNoise(DocumentEngine &e, const DecodeKey &key, int amount,
                               const std::optional<rawdenoise::Enhanced> &options, const QString &working,
                               const QString &source, const std::optional<SourceLook> &shown);
    static Written superScale(DocumentEngine &e, const DecodeKey &key, int kind, const QString &working,
                              const QString &source, const std::optional<SourceLook> &shown);
    static Written mergeHdr(DocumentEngine &e, const std::vector<DecodeKey> &keys,
                            const RenderEngine::HdrOptions &options, const QString &working,
                            const QStringList &sources, const std::vector<SourceLook> &shown);

    // Writes the new file's edits file; one that cannot be written is kept
    // for retryEdits, and the failure's text answered.
    std::optional<QString> writeEdits(const QString &target, const Look &l);
    // Writes the kept edits files again (the open picture's with openLook)
    // and forgets those written or whose picture is gone; answers the
    // pictures whose edits were written.
    QStringList retryEdits(const QString &openPath, const Look &openLook);

private:
    bool runningNow = false;
    QString jobName;
    HdrState hdrState;
    std::map<QString, Look> unsavedEdits;
};
