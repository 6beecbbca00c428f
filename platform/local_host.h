#pragma once
// What the SMTP session writes about this machine: its name (EHLO, the
// message identifier) and its local time with the zone's offset (Date).

#include "platform/controls.h"

namespace platform {

// The machine's own name as the system reports it ("localhost" when it reports none).
Text localHostName();

struct LocalTime {
    int year = 1970;
    int month = 1;   // 1..12
    int day = 1;     // 1..31
    int weekday = 4; // 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int utcOffsetMinutes = 0; // east of UTC is positive
};

LocalTime localTime();

} // namespace platform
