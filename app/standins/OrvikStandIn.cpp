/*
 * Prints a notice and returns false without using its arguments.
 */
#include "app/standins/OrvikStandIn.h"

#include "app/standins/NotYet.h"

bool showInOrvik(const QString &, QWidget *)
{
    standins::notYet("Showing a picture in the catalog program");
    return false;
}
