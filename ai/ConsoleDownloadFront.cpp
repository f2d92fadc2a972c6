#include "ai/ConsoleDownloadFront.h"

#include <cstdio>

void aitools::ConsoleDownloadFront::warn(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}
