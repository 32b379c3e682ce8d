/*
 * Holds the option flags word, zero until options are set.
 */
#include "console/flags.h"

uint64_t g_options = 0;
