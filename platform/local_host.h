#pragma once
// What the SMTP session writes about this machine: its name (EHLO, the
// message identifier) and its local time with the zone's offset (Date).

#include <QByteArray>

namespace platform {

// The machine's own name: its host name when that is fully qualified, else the
// canonical name the system's lookup gives for it (the hosts file's, or the
// DNS's, within a second) when that is, else the bare host name; "localhost"
// when the system reports none.
QByteArray localHostName();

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
