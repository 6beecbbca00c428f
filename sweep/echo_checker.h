#pragma once
// The seam the host sweep checks a list through; the system's body is
// platform/echo_service.h's makeSystemEchoChecker (which resolves the names
// within its lookups' bound, platform/resolve.h), tests give it a fake.

#include "sweep/echo.h"

#include <vector>

namespace sweep {

class EchoChecker {
public:
    virtual ~EchoChecker() = default;
    // Resolves and checks every host text of the list (as typed, in the
    // system code page): one verdict per host, in order.
    virtual EchoResult checkHosts(const std::vector<QByteArray>& hosts, int timeoutMs) = 0;
};

} // namespace sweep
