/*
 * Refuses each call at once: result stays untouched, progress is not called and cancel is not
 * read.
 */
#include "raw/standins/AiStandIns.h"

bool aitools::denoiseBayer(const std::vector<float> &, int, int, std::vector<float> &,
                           const std::function<void(double)> &, const bool *, std::string &error)
{
    error = "AI noise removal is not available";
    return false;
}
