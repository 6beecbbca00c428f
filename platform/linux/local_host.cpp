#include "platform/local_host.h"

#include "platform/helper_threads.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// A host name's lookup, shared with the helper thread that runs it.
struct CanonicalName {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    QByteArray found;
};

// The canonical name of `name` (AI_CANONNAME: the hosts file's first name on
// its line, or the DNS's), within boundMs; empty when there is none in time.
QByteArray canonicalName(const QByteArray& name, int boundMs) {
    auto lookup = std::make_shared<CanonicalName>();
    const auto run = [lookup, name] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* list = nullptr;
        QByteArray found;
        if (::getaddrinfo(name.constData(), nullptr, &hints, &list) == 0) {
            if (list && list->ai_canonname)
                found = QByteArray(list->ai_canonname);
            ::freeaddrinfo(list);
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

} // namespace

QByteArray localHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0')
        return QByteArray("localhost");
    const QByteArray host(name);
    if (host.contains('.'))
        return host;
    const QByteArray canonical = canonicalName(host, kNameLookupMs);
    return canonical.contains('.') ? canonical : host;
}

LocalTime localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.weekday = tm.tm_wday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.utcOffsetMinutes = int(tm.tm_gmtoff / 60);
    return t;
}

} // namespace platform
