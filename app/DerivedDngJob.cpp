/*
 * Turns the two option values into a single request, then lets documentjob::runUntilWritten() open
 * the picture, poll until the Document is ready and start the work. Super Scale wins when both
 * options are given. The caller must have made sure that at least one file is named, since the
 * first is taken unchecked.
 */
#include "app/DerivedDngJob.h"

#include "app/CommandLine.h"
#include "app/DocumentJobRun.h"
#include "document/Document.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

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
        // Percentages for parts left off the end: "e:50,70" gives strength 0.5, detail 0.7,
        // sharpness 0.4, color 0.25, and 0 for grain and shadows. A part present but empty, as in
        // "e:50,,30", reads as 0 instead of its fallback.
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
        // The seventh part is a switch, off when left out; any whole number but 0 turns it on.
        e.twoPass = parts.size() > 6 && optionInt(parts[6]) != 0;
        r.enhanced = e;
    }
    return r;
}

// 0 is kept for an absent option, so a given value that is no number, which reads as 0, still
// becomes 1; "3" becomes 2.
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

    using documentjob::Readiness;
    const auto ready = [&] {
        // Not being ready may only mean the picture is still opening, so refusal waits until it is
        // shown with no loading, decoding or job under way. Super Scale is never refused here: it
        // keeps waiting, and an error text in the Document ends the run.
        if (kind == 0 ? document.canRemoveNoise() : document.readyForDerivedFile())
            return Readiness::Start;
        // A plain picture never becomes ready for noise removal.
        if (kind == 0 && document.shown() && !document.isLoading() && !document.decodingNow() &&
            !document.jobRunningNow()) {
            std::fprintf(stderr, "AI noise removal needs a RAW file: %s is not one\n",
                         QFileInfo(picture).fileName().toLocal8Bit().constData());
            return Readiness::Refused;
        }
        return Readiness::Wait;
    };
    // Both lambdas use this function's locals by reference, which holds because the call returns
    // only after the event loop has ended.
    return documentjob::runUntilWritten(document, picture, ready, [&] {
        if (kind != 0)
            document.superScale(kind);
        else if (request.kind != NoiseRequest::Kind::Stored)
            document.runNoiseRemoval(request.level, request.enhanced);
        else
            document.removeNoise(amount);
    });
}
