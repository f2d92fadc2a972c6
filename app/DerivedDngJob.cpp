#include "app/DerivedDngJob.h"

#include "app/CommandLine.h"
#include "document/Document.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace derivedjob {

NoiseRequest noiseRequestOf(const QString &value)
{
    NoiseRequest r;
    if (value.startsWith(QStringLiteral("s:"))) {
        r.kind = NoiseRequest::Kind::Standard;
        r.level = optionInt(value.mid(2));
    } else if (value.startsWith(QStringLiteral("e:"))) {
        r.kind = NoiseRequest::Kind::Enhanced;
        r.level = 100;
        const QStringList parts = value.mid(2).split(QLatin1Char(','));
        const double fallback[6] = {0, 60, 40, 25, 0, 0};
        auto part = [&](int i) {
            return float((i < parts.size() ? optionDecimal(parts[i]) : fallback[i]) / 100.0);
        };
        rawdenoise::Enhanced e;
        e.strength = part(0);
        e.detail = part(1);
        e.sharpness = part(2);
        e.color = part(3);
        e.grain = part(4);
        e.shadows = part(5);
        e.twoPass = parts.size() > 6 && optionInt(parts[6]) != 0;
        r.enhanced = e;
    }
    return r;
}

int superScaleKindOf(bool given, const QString &value)
{
    if (!given)
        return 0;
    return optionInt(value) < 2 ? 1 : 2;
}

} // namespace derivedjob

int runDerivedDngJob(Document &document, const CommandLine &cl)
{
    using namespace derivedjob;
    const int amount = optionInt(cl.parser.value(cl.denoiseDng));
    const int kind = superScaleKindOf(cl.parser.isSet(cl.superscaleDng), cl.parser.value(cl.superscaleDng));
    const NoiseRequest request = noiseRequestOf(cl.parser.value(cl.denoiseDng));
    const QString picture = QFileInfo(cl.files().front()).absoluteFilePath();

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
        const bool ready = kind == 0 ? document.canRemoveNoise() : document.readyForDerivedFile();
        if (!ready) {
            // A plain picture never becomes ready for noise removal.
            if (kind == 0 && document.shown() && !document.isLoading() && !document.decodingNow() &&
                !document.jobRunningNow()) {
                poll.stop();
                std::fprintf(stderr, "AI noise removal needs a RAW file: %s is not one\n",
                             QFileInfo(picture).fileName().toLocal8Bit().constData());
                QCoreApplication::exit(1);
            }
            return;
        }
        started = true;
        if (kind != 0)
            document.superScale(kind);
        else if (request.kind != NoiseRequest::Kind::Stored)
            document.runNoiseRemoval(request.level, request.enhanced);
        else
            document.removeNoise(amount);
    });
    document.open(picture);
    poll.start();
    return QCoreApplication::exec();
}
