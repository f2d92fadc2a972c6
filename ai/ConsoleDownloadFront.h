#pragma once
// The download's front for runs without a window: no question, warnings on
// standard error, so an unattended run can never wait on a box nobody sees.

#include "ai/ModelDownload.h"

namespace aitools {

class ConsoleDownloadFront : public DownloadFront {
public:
    bool ask(const QString &) override { return true; }
    void started(const QString &) override {}
    void setCancel(const std::function<void()> &) override {}
    void progress(int) override {}
    void finished() override {}
    void warn(const QString &text) override;
    void cannotFetch(const QString &text, const QString &) override { warn(text); }
};

} // namespace aitools
