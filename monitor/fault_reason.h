#pragma once
// Why a line of the fault list is there, in words for the operator. The
// texts are short, Chinese and the same in every locale: error numbers and
// ICMP types are named from tables of our own, not by the C library.

#include "monitor/host_range.h"
#include "platform/controls.h"
#include "platform/echo.h"

#include <utility>
#include <vector>

namespace monitor {

// The reason for a host that was handed to the echo facility and not
// answered; `host` is the line as typed, `timeoutMs` the echo timeout.
platform::Text faultReason(const platform::echo::Verdict& verdict, QByteArrayView host, int timeoutMs);

// faultReason for the lines of one sweep. Most faults of a long list share
// their reason, so each distinct one is worded once.
class FaultReasons {
public:
    explicit FaultReasons(int timeoutMs) : m_timeoutMs(timeoutMs) {}
    platform::Text operator()(const platform::echo::Verdict& verdict, QByteArrayView host);

private:
    int m_timeoutMs;
    std::vector<std::pair<platform::echo::Verdict, platform::Text>> m_worded;
};

// The reason for a line that was never handed on (Malformed, TooLarge).
platform::Text lineFaultReason(LineKind kind);

} // namespace monitor
