#include "platform/local_host.h"

#include "platform/codepage.h"
#include "platform/helper_threads.h"
#include "platform/windows/socket_wait.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {

qint64 minutesOf(const SYSTEMTIME& t) {
    FILETIME f{};
    if (!::SystemTimeToFileTime(&t, &f))
        return 0;
    const quint64 ticks = (quint64(f.dwHighDateTime) << 32) | f.dwLowDateTime; // 100 ns
    return qint64(ticks / 600000000ull);
}

// A host name's lookup, shared with the helper thread that runs it.
struct CanonicalName {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QString found;
};

// The canonical name of `name` (AI_CANONNAME: the hosts file's first name on
// its line, or the DNS's), within boundMs; empty when there is none in time.
QString canonicalName(const QString& name, int boundMs) {
    if (!io::winsockReady())
        return {};
    auto lookup = std::make_shared<CanonicalName>();
    const auto run = [lookup, name = name.toStdWString()] {
        ADDRINFOW hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        ADDRINFOW* list = nullptr;
        QString found;
        if (::GetAddrInfoW(name.c_str(), nullptr, &hints, &list) == 0) {
            if (list && list->ai_canonname)
                found = QString::fromWCharArray(list->ai_canonname);
            ::FreeAddrInfoW(list);
        }
        std::lock_guard lock(lookup->mutex);
        lookup->found = found;
        lookup->finished = true;
        lookup->done.notify_all();
    };
    if (!startHelper(run))
        return {};
    std::unique_lock lock(lookup->mutex);
    lookup->done.wait_for(lock, std::chrono::milliseconds(boundMs), [&] { return lookup->finished; });
    return lookup->found;
}

// A silent DNS server holds the mail no longer than this.
constexpr int kNameLookupMs = 1000;

QString computerName(COMPUTER_NAME_FORMAT format) {
    wchar_t name[256] = {};
    DWORD size = DWORD(std::size(name));
    if (!::GetComputerNameExW(format, name, &size))
        return {};
    return QString::fromWCharArray(name, int(size));
}

} // namespace

// The DNS names, as EHLO wants them (not the NetBIOS name, which is cut to 15
// characters and upper-cased): the full one where Windows has a primary DNS
// suffix, else the lookup's canonical name for the host name, as on Linux.
QByteArray localHostName() {
    const QString full = computerName(ComputerNameDnsFullyQualified);
    if (full.contains(QLatin1Char('.')))
        return codepage::fromUnicode(full);
    const QString host = computerName(ComputerNameDnsHostname);
    if (host.isEmpty())
        return QByteArray("localhost");
    const QString canonical = canonicalName(host, kNameLookupMs);
    return codepage::fromUnicode(canonical.contains(QLatin1Char('.')) ? canonical : host);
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
