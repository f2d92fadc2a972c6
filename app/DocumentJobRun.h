#pragma once
// The run of a Document job without a window: the picture is opened, the job
// started once the Document is ready for it, and the process ends when the
// job has written its file (0) or failed (1). The Document is polled on the
// event loop, since a failure may leave no signal behind.

#include <QString>

#include <functional>

class Document;

namespace documentjob {

enum class Readiness {
    Wait,    // not yet: ask again at the next tick
    Start,   // start the job now
    Refused, // it never will be; the reason has been printed
};

// Opens picture in document and runs the event loop until the job ends;
// the exit code.
int runUntilWritten(Document &document, const QString &picture, const std::function<Readiness()> &ready,
                    const std::function<void()> &start);

} // namespace documentjob
