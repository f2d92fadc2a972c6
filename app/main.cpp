/*
 * Hands the whole run to runApplication and returns its exit code.
 */
#include "app/Application.h"
#include "platform/HugePages.h"

HALVEX_ADOPT_HUGE_PAGES_FIRST();

int main(int argc, char *argv[])
{
    return runApplication(argc, argv);
}
