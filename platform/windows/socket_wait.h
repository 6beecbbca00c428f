#pragma once
// Waiting on one socket until a deadline, for the Windows TCP and TLS bodies,
// as linux/poll_wait.h does for Linux: a whole exchange shares one deadline,
// so every wait is told what is left of it. A wait also ends at once when the
// socket's cancel event (a manual-reset event that abort() sets, from any
// thread) is set.
//
// Winsock reports readiness as network events recorded on an event object
// (WSAEventSelect). An event is recorded again only after the call that
// consumes it (recv, send, connect) has been made, so the rule for every
// caller is: register first (SocketEvents), then try the call, and wait only
// when it says WSAEWOULDBLOCK. What arrives between the try and the wait is
// then recorded and ends the wait at once.

#include "platform/tls.h"

// Winsock's headers before windows.h, which would bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>
// (the order above matters)
#include <windows.h>

#include <chrono>

namespace platform::io {

using Clock = std::chrono::steady_clock;

inline Clock::time_point deadlineAfter(int ms) {
    return Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 0);
}

inline int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

inline SOCKET socketOf(NativeHandle handle) {
    return SOCKET(handle);
}

// The cancel event of a NativeHandle; nullptr for none.
inline HANDLE eventOf(NativeHandle handle) {
    return handle == kNoHandle ? nullptr : reinterpret_cast<HANDLE>(handle);
}

inline bool isSet(HANDLE event) {
    return event && ::WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// Winsock is started once for the process, on first use, and stays up until it ends.
inline bool winsockReady() {
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// Waits for one of the handles, the cancel event first, until the deadline.
// Returns the index among `handles` of the one that is set, -1 on timeout or
// cancellation, -2 on error.
inline int waitForAny(const HANDLE* handles, DWORD count, Clock::time_point deadline, HANDLE cancel) {
    HANDLE all[MAXIMUM_WAIT_OBJECTS];
    DWORD n = 0;
    if (cancel)
        all[n++] = cancel;
    for (DWORD i = 0; i < count && n < MAXIMUM_WAIT_OBJECTS; ++i)
        all[n++] = handles[i];
    for (;;) {
        const DWORD r = ::WaitForMultipleObjects(n, all, FALSE, DWORD(remainingMs(deadline)));
        if (r == WAIT_TIMEOUT) {
            if (remainingMs(deadline) > 0)
                continue; // the system's clock ticks coarser than ours
            return -1;
        }
        if (r >= WAIT_OBJECT_0 + n)
            return -2;
        const DWORD index = r - WAIT_OBJECT_0;
        if (cancel && index == 0)
            return -1;
        return int(index) - (cancel ? 1 : 0);
    }
}

// The network events of one socket, recorded on an event object of our own
// while this object lives; the socket stays non-blocking afterwards.
class SocketEvents {
public:
    SocketEvents(SOCKET socket, long events) : m_socket(socket), m_event(::WSACreateEvent()) {
        if (m_event != WSA_INVALID_EVENT && ::WSAEventSelect(socket, m_event, events) != 0) {
            ::WSACloseEvent(m_event);
            m_event = WSA_INVALID_EVENT;
        }
    }
    ~SocketEvents() {
        if (m_event == WSA_INVALID_EVENT)
            return;
        ::WSAEventSelect(m_socket, nullptr, 0);
        ::WSACloseEvent(m_event);
    }
    SocketEvents(const SocketEvents&) = delete;
    SocketEvents& operator=(const SocketEvents&) = delete;

    bool valid() const { return m_event != WSA_INVALID_EVENT; }

    // Waits until one of `wanted` (FD_* bits) has been recorded, until the
    // deadline or until `cancel` is set. Returns the events seen (their
    // errors in `seen`), 0 on timeout or cancellation, -1 on error.
    long wait(long wanted, Clock::time_point deadline, HANDLE cancel, WSANETWORKEVENTS* seen = nullptr) {
        if (!valid())
            return -1;
        for (;;) {
            if (isSet(cancel))
                return 0;
            WSANETWORKEVENTS events{};
            if (::WSAEnumNetworkEvents(m_socket, m_event, &events) != 0)
                return -1;
            if (events.lNetworkEvents & wanted) {
                if (seen)
                    *seen = events;
                return events.lNetworkEvents & wanted;
            }
            HANDLE handle = m_event;
            const int which = waitForAny(&handle, 1, deadline, cancel);
            if (which == -1)
                return 0;
            if (which < 0)
                return -1;
        }
    }

private:
    SOCKET m_socket;
    WSAEVENT m_event;
};

} // namespace platform::io
