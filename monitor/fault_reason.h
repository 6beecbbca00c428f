#pragma once
// Why a line of the fault list is there, in words for the operator. The
// texts are short, Chinese and the same in every locale: error numbers and
// ICMP types are named from tables of our own, not by the C library.

#include "sweep/echo.h"

#include <QString>
#include <utility>
#include <vector>

namespace monitor {

// Why a line of the fault list is there, for the machine.
enum class FaultCause : quint8 {
    Echo,      // checked, and no echo reply (the verdict says what came instead)
    Malformed, // the line names no address, name or range
    TooLarge,  // a range of more than kMaxRangeAddresses addresses
    PastBound, // after the first kMaxSweepAddresses addresses of the list
};

// The reason for a host that was checked and did not answer; `timeoutMs` is
// the echo timeout.
QString faultReason(const sweep::Verdict& verdict, int timeoutMs);

// Whether faultReason words two verdicts alike: all that it reads of them
// but the round trip.
bool sameReason(const sweep::Verdict& a, const sweep::Verdict& b);

// The reason for a line that was not checked (any cause but Echo).
QString uncheckedReason(FaultCause cause);

} // namespace monitor
