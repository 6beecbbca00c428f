#include "platform/local_host.h"

#include "platform/codepage.h"

#include <QString>
#include <iterator>
#include <windows.h>

namespace platform {

namespace {

qint64 minutesOf(const SYSTEMTIME& t) {
    FILETIME f{};
    if (!::SystemTimeToFileTime(&t, &f))
        return 0;
    const quint64 ticks = (quint64(f.dwHighDateTime) << 32) | f.dwLowDateTime; // 100 ns
    return qint64(ticks / 600000000ull);
}

} // namespace

// The DNS host name, as EHLO wants it (not the NetBIOS name, which is cut to
// 15 characters and upper-cased).
Text localHostName() {
    wchar_t name[256] = {};
    DWORD size = DWORD(std::size(name));
    if (!::GetComputerNameExW(ComputerNameDnsHostname, name, &size) || size == 0)
        return Text("localhost");
    return codepage::fromUnicode(QString::fromWCharArray(name, int(size)));
}

// The local time and its offset from UTC at one and the same moment, so that
// a change of daylight saving time between two readings cannot mix them.
LocalTime localTime() {
    SYSTEMTIME utc{};
    ::GetSystemTime(&utc);
    utc.wMilliseconds = 0;
    SYSTEMTIME local = utc;
    ::SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
    LocalTime t;
    t.year = local.wYear;
    t.month = local.wMonth;
    t.day = local.wDay;
    t.weekday = local.wDayOfWeek;
    t.hour = local.wHour;
    t.minute = local.wMinute;
    t.second = local.wSecond;
    t.utcOffsetMinutes = int(minutesOf(local) - minutesOf(utc));
    return t;
}

} // namespace platform
