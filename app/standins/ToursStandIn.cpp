/*
 * Answers that there are no slides and nothing to open at start.
 */
#include "app/standins/ToursStandIn.h"

namespace features {

bool atStart()
{
    return false;
}
QList<Slide> slidesToShow()
{
    return {};
}

const QList<Slide> &allSlides()
{
    // Static, so the returned reference stays valid after the call.
    static const QList<Slide> none;
    return none;
}

} // namespace features

namespace walkthrough {

bool atStart()
{
    return false;
}

} // namespace walkthrough
