#pragma once
// What the name lookups of platform/resolve.h ask of the system; one body per
// system (platform/linux/echo_lookup.cpp, platform/windows/echo_lookup.cpp).
// Each call blocks and may run on any thread.

#include "sweep/echo.h"

#include <QByteArray>
#include <optional>
#include <string>

namespace platform::echo::lookup {

// The address a host name stands for: the first of its addresses in lookup
// order (platform/lookup_order.h); nothing where it has none.
std::optional<sweep::IpAddress> firstAddress(const std::string& name);

// The index of the interface an IPv6 zone names ("eth0"); 0 where none has it.
quint32 interfaceIndex(const QByteArray& name);

// Whether an interface has this index.
bool interfaceExists(quint32 index);

} // namespace platform::echo::lookup
