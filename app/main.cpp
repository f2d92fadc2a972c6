#include "app/Application.h"
#include "platform/HugePages.h"

int main(int argc, char *argv[])
{
    hugepages::adoptAtStart(argv);
    return runApplication(argc, argv);
}
