/*
 * Sends each start-up step to standard error in a timing run, and to the splash while one exists.
 */
#include "app/StartupSteps.h"

#include <cstdio>

StartupSteps::StartupSteps(bool timing, const QElapsedTimer &stopwatch, const QPointer<Splash> &splash)
    : timing_(timing), stopwatch_(stopwatch), splash_(splash)
{
}

void StartupSteps::step(const char *label, double progress, const QString &message) const
{
    if (timing_)
        std::fprintf(stderr, "%6lld ms  %s\n", static_cast<long long>(stopwatch_.elapsed()), label);
    if (!splash_)
        return;
    if (!message.isEmpty())
        splash_->setMessage(message);
    splash_->setProgress(progress);
}

BuildProgress StartupSteps::windowProgress() const
{
    // The callback captures this, so it must not outlive the object; a fraction of 0.5 becomes
    // 0.505.
    return [this](double fraction, const char *label) { step(label, 0.04 + 0.93 * fraction); };
}
