// The wall clock, as the user's time zone reads it.
#pragma once

#include <ctime>

/// The local time now.
std::tm local_time_now();
