#include "app/DocumentJobRun.h"

#include "document/Document.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace documentjob {

int runUntilWritten(Document &document, const QString &picture, const std::function<Readiness()> &ready,
                    const std::function<void()> &start)
{
    QTimer poll;
    poll.setInterval(200);
    // The poll stops here: a tick still due in this pass of the event loop
    // would see the job over and end the run as failed.
    QObject::connect(&document, &Document::denoisedDngWritten, &document, [&poll](const QString &path) {
        poll.stop();
        std::fprintf(stderr, "wrote %s\n", path.toLocal8Bit().constData());
        QCoreApplication::exit(0);
    });
    bool started = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!document.error().isEmpty()) {
            poll.stop();
            std::fprintf(stderr, "%s\n", document.error().toLocal8Bit().constData());
            QCoreApplication::exit(1);
            return;
        }
        if (started) {
            // The work failed after it started without an error text, or
            // ended without a file: the run must still end.
            if (!document.jobRunningNow()) {
                poll.stop();
                QCoreApplication::exit(1);
            }
            return;
        }
        switch (ready()) {
        case Readiness::Wait:
            return;
        case Readiness::Refused:
            poll.stop();
            QCoreApplication::exit(1);
            return;
        case Readiness::Start:
            started = true;
            start();
            return;
        }
    });
    document.open(picture);
    poll.start();
    return QCoreApplication::exec();
}

} // namespace documentjob
