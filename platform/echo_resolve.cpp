// Host names of a list, looked up concurrently with one bound for all; the
// system's part (getaddrinfo, interface names) is platform/echo_lookup.h.
// getaddrinfo cannot be cancelled, so the lookups run on helper threads
// (platform/helper_threads.h) that share their work with the caller through one reference-
// counted record: when the bound has passed, the caller takes what has been
// found and leaves; a lookup still waiting for a silent DNS server ends on
// its own later, and no helper starts another lookup after that.

#include "platform/resolve.h"

#include "base/ascii.h"
#include "base/ip_literal.h"
#include "platform/echo_lookup.h"
#include "platform/helper_threads.h"

#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <unordered_map>

namespace platform::echo {
using sweep::IpAddress;
using sweep::Outcome;
using sweep::Target;

namespace {

// An IPv6 address with its optional zone, as literalTarget reads it.
std::optional<Target> literalV6(QByteArrayView s) {
    if (s.startsWith('[') && s.endsWith(']') && s.size() >= 2)
        s = s.sliced(1, s.size() - 2);
    // The zone is read here rather than by base::ip::readAddress: an empty one is
    // an unknown zone, not a reason to look the text up as a name.
    const qsizetype percent = s.indexOf('%');
    const std::optional<base::ip::TypedAddress> address = base::ip::readAddress(percent < 0 ? s : s.first(percent));
    if (!address || address->family != base::ip::TypedAddress::Family::V6)
        return std::nullopt;
    quint32 scope = 0;
    if (percent >= 0) {
        const QByteArray zone = s.sliced(percent + 1).toByteArray();
        if (base::ascii::isDigits(zone)) {
            bool ok = false;
            scope = zone.toUInt(&ok);
            if (!ok || scope == 0 || !lookup::interfaceExists(scope))
                return Target::failed(Outcome::UnknownZone);
        } else {
            scope = zone.isEmpty() || zone.contains('\0') ? 0 : lookup::interfaceIndex(zone);
            if (scope == 0)
                return Target::failed(Outcome::UnknownZone);
        }
    }
    return Target(IpAddress::v6(address->bytes, scope));
}

// The names of one call and what has been found for them.
struct Lookups {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> names;
    std::vector<std::optional<IpAddress>> found;
    std::vector<char> finished;
    size_t next = 0;  // the first name no helper has taken
    size_t remaining; // names not finished
    bool abandoned = false;

    explicit Lookups(std::vector<std::string> n)
        : names(std::move(n)), found(names.size()), finished(names.size(), 0), remaining(names.size()) {}
};

// Helpers alive in the process. While a DNS server stays silent, every
// sweep leaves its helpers waiting for it; this keeps them from piling up.
std::atomic<int> g_helpers{0};
constexpr int kMaxHelpers = 128;

void work(const std::shared_ptr<Lookups>& l) {
    for (;;) {
        size_t k;
        {
            std::lock_guard lock(l->mutex);
            if (l->abandoned || l->next >= l->names.size())
                return;
            k = l->next++;
        }
        const std::optional<IpAddress> a = lookup::firstAddress(l->names[k]);
        std::lock_guard lock(l->mutex);
        l->found[k] = a;
        l->finished[k] = 1;
        if (--l->remaining == 0)
            l->changed.notify_all();
    }
}

using Pending = std::unordered_map<std::string, std::vector<size_t>>; // name -> its places in the list

// Fills in the hosts that are addresses themselves; the names left, each
// distinct one once, with their places.
Pending takeLiterals(const std::vector<QByteArray>& hosts, std::vector<Target>& out) {
    Pending pending;
    for (size_t i = 0; i < hosts.size(); ++i) {
        const QByteArray name = hosts[i].trimmed();
        if (name.isEmpty() || name.contains('\0'))
            continue;
        if (const std::optional<Target> literal = literalTarget(name)) {
            out[i] = *literal;
            continue;
        }
        pending[name.toStdString()].push_back(i);
    }
    return pending;
}

// Starts up to `wanted` helpers, as many as the process can spare: how many.
size_t startHelpers(const std::shared_ptr<Lookups>& lookups, size_t wanted) {
    size_t started = 0;
    for (; started < wanted; ++started) {
        if (g_helpers.fetch_add(1) >= kMaxHelpers) {
            --g_helpers;
            break;
        }
        if (!startHelper([lookups] {
                work(lookups);
                --g_helpers;
            })) {
            --g_helpers;
            break; // no thread to spare: the ones started share the work
        }
    }
    return started;
}

std::vector<Target> resolve(const std::vector<QByteArray>& hosts, int boundMs, int maxConcurrent) {
    std::vector<Target> out(hosts.size());
    const Pending pending = takeLiterals(hosts, out);
    if (pending.empty())
        return out;
    std::vector<std::string> names;
    names.reserve(pending.size());
    for (const auto& entry : pending)
        names.push_back(entry.first);
    auto lookups = std::make_shared<Lookups>(std::move(names));
    const size_t started = startHelpers(lookups, std::min(lookups->names.size(), size_t(std::max(1, maxConcurrent))));
    std::unique_lock lock(lookups->mutex);
    // Without a helper nothing can be looked up within the bound: the
    // caller never waits on a lookup itself.
    if (started > 0)
        lookups->changed.wait_for(lock, std::chrono::milliseconds(std::max(boundMs, 0)),
                                  [&] { return lookups->remaining == 0; });
    lookups->abandoned = true;
    for (size_t k = 0; k < lookups->names.size(); ++k) {
        Target t = lookups->finished[k] ? (lookups->found[k] ? Target(*lookups->found[k]) : Target())
                                        : Target::failed(Outcome::ResolveTimeout);
        for (size_t i : pending.at(lookups->names[k]))
            out[i] = t;
    }
    return out;
}

} // namespace

std::optional<Target> literalTarget(QByteArrayView host) {
    const QByteArray s = host.trimmed().toByteArray();
    if (s.isEmpty() || s.contains('\0'))
        return std::nullopt;
    if (const std::optional<quint32> v4 = base::ip::readIpv4(s))
        return Target(IpAddress::v4(qToBigEndian(*v4)));
    // getaddrinfo would read "127.1" or "0x7f.0.0.1" as an address.
    if (base::ip::isNumeric(s))
        return Target();
    if (s.contains(':'))
        return literalV6(s);
    return std::nullopt;
}

std::vector<Target> resolveHosts(const std::vector<QByteArray>& hosts, int boundMs, int maxConcurrent) {
    try {
        return resolve(hosts, boundMs, maxConcurrent);
    } catch (...) { // out of memory for a huge list: nothing resolved
        try {
            return std::vector<Target>(hosts.size());
        } catch (...) {
            return {};
        }
    }
}

} // namespace platform::echo
