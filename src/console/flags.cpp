/*
 * Holds the run's option flags, which start with none set.
 */
#include "console/flags.h"

uint32_t g_options = 0;
