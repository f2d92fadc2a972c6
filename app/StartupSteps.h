#pragma once
// Start-up's progress: each step moves the splash (when there is one) and, in a
// timing run, prints the milliseconds since the splash went up.

#include "app/Splash.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>

// A fraction of the window's own build (0 to 1) and the label of its step.
using BuildProgress = std::function<void(double fraction, const char *label)>;

class StartupSteps {
public:
    StartupSteps(bool timing, const QElapsedTimer &stopwatch, const QPointer<Splash> &splash);

    // An empty message leaves the splash's message as it is.
    void step(const char *label, double progress, const QString &message = QString()) const;

    // The window's steps, drawn between 0.04 and 0.97 of the bar.
    BuildProgress windowProgress() const;

private:
    bool timing_;
    const QElapsedTimer &stopwatch_;
    const QPointer<Splash> &splash_;
};
