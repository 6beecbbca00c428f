#include "platform/linux/stream_lookup.h"

#include "base/ip_literal.h"
#include "platform/helper_threads.h"
#include "platform/linux/lookup_order.h"

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {
namespace {

std::vector<Endpoint> endpoints(const addrinfo* list, quint16 port) {
    std::vector<Endpoint> out;
    for (const addrinfo* ai : inLookupOrder(list)) {
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Endpoint e;
        std::memcpy(&e.addr, ai->ai_addr, ai->ai_addrlen);
        e.len = ai->ai_addrlen;
        if (ai->ai_family == AF_INET)
            reinterpret_cast<sockaddr_in*>(&e.addr)->sin_port = htons(port);
        else
            reinterpret_cast<sockaddr_in6*>(&e.addr)->sin6_port = htons(port);
        out.push_back(e);
    }
    return out;
}

// One name's lookup, shared by the caller and the helper thread that runs it:
// getaddrinfo cannot be cancelled, so a caller whose bound has passed leaves,
// and the helper ends on its own later, with the record alive until then.
struct Lookup {
    std::string name;
    quint16 port = 0;
    int done = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); // signalled once the helper has finished
    std::mutex mutex;
    std::vector<Endpoint> found;

    Lookup(std::string n, quint16 p) : name(std::move(n)), port(p) {}
    ~Lookup() {
        if (done >= 0)
            ::close(done);
    }
    Lookup(const Lookup&) = delete;
    Lookup& operator=(const Lookup&) = delete;

    void run() {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* list = nullptr;
        std::vector<Endpoint> result;
        if (getaddrinfo(name.c_str(), nullptr, &hints, &list) == 0) {
            result = endpoints(list, port);
            freeaddrinfo(list);
        }
        {
            std::lock_guard lock(mutex);
            found = std::move(result);
        }
        ::eventfd_write(done, 1);
    }
};

// An address as ip_literal.h reads it (so "192.168.001.010" is 192.168.1.10,
// as in the address list), at once: its text in the form the C library reads
// the same way, which also turns an IPv6 zone into its interface.
Resolved literal(const base::ip::TypedAddress& address, quint16 port, std::vector<Endpoint>& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* list = nullptr;
    if (getaddrinfo(base::ip::addressText(address).constData(), nullptr, &hints, &list) == 0) {
        out = endpoints(list, port);
        freeaddrinfo(list);
    }
    return out.empty() ? Resolved::Unresolved : Resolved::Ok;
}

} // namespace

Resolved resolveStream(const QByteArray& host, quint16 port, io::Clock::time_point deadline, int cancel,
                       std::vector<Endpoint>& out) {
    out.clear();
    if (host.isEmpty() || host.contains('\0'))
        return Resolved::Unresolved;
    if (const std::optional<base::ip::TypedAddress> address = base::ip::readAddress(host))
        return literal(*address, port, out);
    if (base::ip::isNumeric(host))
        return Resolved::Unresolved;

    auto lookup = std::make_shared<Lookup>(host.toStdString(), port);
    if (lookup->done < 0)
        return Resolved::Unresolved;
    if (!startHelper([lookup] { lookup->run(); }))
        lookup->run(); // no thread to be had: the lookup runs here, unbounded
    const int ready = io::waitFor(lookup->done, POLLIN, deadline, cancel);
    if (ready == 0)
        return Resolved::TimedOut;
    if (ready < 0)
        return Resolved::Unresolved;
    std::lock_guard lock(lookup->mutex);
    out = lookup->found;
    return out.empty() ? Resolved::Unresolved : Resolved::Ok;
}

} // namespace platform
