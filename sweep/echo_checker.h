#pragma once
// The seam the host sweep checks a list through; the system's body is
// platform/echo_service.h's makeSystemEchoChecker, tests give it a fake.

#include "sweep/echo.h"

#include <vector>

namespace platform::echo {

class EchoChecker {
public:
    virtual ~EchoChecker() = default;
    // Resolves (within kResolveBoundMs) and checks every host of the list.
    virtual EchoResult checkHosts(const std::vector<QByteArray>& hosts, int timeoutMs) = 0;
};

} // namespace platform::echo
