#pragma once
// How a connection to a name of several addresses is tried, the same on every
// system: each address in turn, each with an equal share of what is left of
// the bound, so that a silent address leaves time for the next; when none
// connects, the failure that tells the operator most (a host that refused,
// then a timeout, then an unreachable network, then anything else). The
// system's body gives the attempt itself.

#include "platform/tcp.h"

#include <chrono>
#include <cstddef>
#include <vector>

namespace platform {

inline int tellingRank(TcpSocket::ConnectStatus s) {
    switch (s) {
    case TcpSocket::ConnectStatus::Refused:
        return 4;
    case TcpSocket::ConnectStatus::TimedOut:
        return 3;
    case TcpSocket::ConnectStatus::Unreachable:
        return 2;
    default:
        return 1;
    }
}

// attempt(address, share) -> ConnectStatus, connected on Ok; aborted() ends the turns early.
template <typename Address, typename Attempt, typename Aborted>
TcpSocket::ConnectStatus connectInTurn(const std::vector<Address>& addresses,
                                       std::chrono::steady_clock::time_point deadline, Attempt attempt,
                                       Aborted aborted) {
    using Clock = std::chrono::steady_clock;
    TcpSocket::ConnectStatus reported = TcpSocket::ConnectStatus::Failed;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto share = Clock::now() + (deadline - Clock::now()) / qint64(addresses.size() - i);
        const TcpSocket::ConnectStatus status = attempt(addresses[i], share);
        if (status == TcpSocket::ConnectStatus::Ok)
            return status;
        if (i == 0 || tellingRank(status) > tellingRank(reported))
            reported = status;
        if (aborted())
            break;
    }
    return reported;
}

} // namespace platform
