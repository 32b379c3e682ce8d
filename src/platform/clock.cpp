/*
 * Breaks the current time down with localtime_r, sharing no static buffer.
 */
#include "platform/clock.h"

std::tm local_time_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}
