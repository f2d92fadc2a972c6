#include "app/standins/StandIns.h"
