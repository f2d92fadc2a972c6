/*
 * Resets LC_NUMERIC alone; the locale's other categories stay as set.
 */
#include "app/ProcessLocale.h"

#include <clocale>

void keepNumbersInCLocale()
{
    std::setlocale(LC_NUMERIC, "C");
}
