#pragma once
// The seam the host sweep checks a list through; the system's body is
// platform/echo_service.h's makeSystemEchoChecker (which resolves the names
// within its lookups' bound, platform/resolve.h), tests give it a fake.

#include "sweep/echo.h"

#include <QByteArray>
#include <initializer_list>
#include <optional>
#include <vector>

namespace sweep {

// The hosts of one sweep, in order. An IPv4 address, typed as one or one of a
// range (most of a long list), is held as its number, 8 bytes a host; any
// other host (a name, an IPv6 address, a text that is none) as its text as
// typed, in the system code page.
class HostList {
public:
    HostList() = default;
    HostList(std::initializer_list<QByteArray> texts);
    explicit HostList(const std::vector<QByteArray>& texts);

    void reserve(size_t hosts) { m_hosts.reserve(hosts); }
    void addIpv4(quint32 address); // host byte order
    void addText(QByteArray text);
    size_t size() const { return m_hosts.size(); }
    bool empty() const { return m_hosts.empty(); }

    // The address of host i when it is held as one.
    std::optional<quint32> ipv4(size_t i) const;
    // Host i as text: its text, or its address in dotted form.
    QByteArray text(size_t i) const;
    std::vector<QByteArray> texts() const;

private:
    static constexpr quint64 kText = quint64(1) << 32; // the rest is an index into m_texts
    std::vector<quint64> m_hosts;
    std::vector<QByteArray> m_texts;
};

class EchoChecker {
public:
    virtual ~EchoChecker() = default;
    // Resolves and checks every host of the list: one verdict per host, in order.
    virtual EchoResult checkHosts(const HostList& hosts, int timeoutMs) = 0;
};

} // namespace sweep
