// The Win32 calls behind IcmpSet: IcmpSendEcho2 and Icmp6SendEcho2 with a
// completion routine, which Windows runs as an APC on the thread that
// started the request, inside its alertable waits (SleepEx). Each request
// has a record of its own with the reply buffer Windows writes into; the
// routine frees it, so that a request still under way when the set is gone
// never writes into freed memory.

#include "platform/windows/echo_icmp.h"

// The order Windows' headers need.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winternl.h>
#include <iphlpapi.h>
#include <icmpapi.h>
// clang-format on

#include <cstring>
#include <memory>

namespace platform::echo::win {
using sweep::IpAddress;
using sweep::kNs;

namespace {

static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED && kErrorNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY &&
              kErrorOutOfMemory == ERROR_OUTOFMEMORY && kErrorInvalidParameter == ERROR_INVALID_PARAMETER &&
              kErrorNetworkUnreachable == ERROR_NETWORK_UNREACHABLE &&
              kErrorHostUnreachable == ERROR_HOST_UNREACHABLE && kErrorNoSystemResources == ERROR_NO_SYSTEM_RESOURCES);
static_assert(ip::kDestHostUnreachable == IP_DEST_HOST_UNREACHABLE && ip::kNoResources == IP_NO_RESOURCES &&
              ip::kReqTimedOut == IP_REQ_TIMED_OUT && ip::kDestScopeMismatch == IP_DEST_SCOPE_MISMATCH &&
              ip::kGeneralFailure == IP_GENERAL_FAILURE && ip::kUnrecognizedNextHeader == IP_UNRECOGNIZED_NEXT_HEADER);

// ICMPV6_ECHO_REPLY, read by its offsets: its address (IPV6_ADDRESS_EX) is
// packed in Windows' headers, and mingw-w64's ipexport.h has neither.
constexpr size_t kV6AddressBytes = 6; // after sin6_port and sin6_flowinfo
constexpr size_t kV6ScopeId = 22;
constexpr size_t kV6Status = 28;
constexpr size_t kV6RoundTrip = 32;

int64_t performanceNs() {
    static const int64_t frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return int64_t(f.QuadPart);
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return int64_t(c.QuadPart) / frequency * kNs + int64_t(c.QuadPart) % frequency * kNs / frequency;
}

template <typename T> T at(const unsigned char* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Where completions go; it outlives the API for requests Windows still holds.
struct Sink {
    bool open = true;
    std::vector<Completion> ended;
};

struct Record {
    std::shared_ptr<Sink> sink;
    uint64_t token;
    IpAddress::Family family;
    // A reply (ICMP_ECHO_REPLY or ICMPV6_ECHO_REPLY), an ICMP error's 8
    // bytes, and the IO_STATUS_BLOCK Windows keeps there.
    alignas(8) unsigned char reply[256];
};

Completion read(Record& r) {
    Completion c;
    c.token = r.token;
    void* buffer = r.reply;
    SetLastError(0);
    if (r.family == IpAddress::Family::V4) {
        c.replies = IcmpParseReplies(buffer, sizeof r.reply);
        const DWORD last = GetLastError();
        ICMP_ECHO_REPLY reply;
        std::memcpy(&reply, r.reply, sizeof reply);
        c.ipStatus = c.replies || last == 0 ? uint32_t(reply.Status) : uint32_t(last);
        c.from = IpAddress::v4(reply.Address);
        c.rttMs = reply.RoundTripTime;
        return c;
    }
    c.replies = Icmp6ParseReplies(buffer, sizeof r.reply);
    const DWORD last = GetLastError();
    const uint32_t status = at<ULONG>(r.reply, kV6Status);
    c.ipStatus = c.replies || last == 0 ? status : uint32_t(last);
    std::array<quint8, 16> bytes;
    std::memcpy(bytes.data(), r.reply + kV6AddressBytes, 16);
    c.from = IpAddress::v6(bytes, at<ULONG>(r.reply, kV6ScopeId));
    c.rttMs = at<unsigned int>(r.reply, kV6RoundTrip);
    return c;
}

VOID NTAPI ended(PVOID context, PIO_STATUS_BLOCK io, ULONG) {
    std::unique_ptr<Record> r(static_cast<Record*>(context));
    if (!r->sink->open)
        return;
    const uint32_t status = uint32_t(io->Status);
    Completion c;
    if (status >> 30 == 3) // an error: the buffer holds no reply, whatever it holds
        c.token = r->token;
    else
        c = read(*r);
    c.ioStatus = status;
    c.seenNs = performanceNs();
    r->sink->ended.push_back(c);
}

class Win32Icmp final : public IcmpApi {
public:
    ~Win32Icmp() override {
        m_sink->open = false;
        for (HANDLE h : m_handles)
            if (h != INVALID_HANDLE_VALUE)
                IcmpCloseHandle(h);
    }

    bool open(Family f) override {
        HANDLE& h = m_handles[f == Family::V6];
        if (h == INVALID_HANDLE_VALUE)
            h = f == Family::V4 ? IcmpCreateFile() : Icmp6CreateFile();
        return h != INVALID_HANDLE_VALUE;
    }

    uint32_t start(const IpAddress& to, uint32_t timeoutMs, uint64_t token) override {
        auto record = std::make_unique<Record>();
        record->sink = m_sink;
        record->token = token;
        record->family = to.family;
        std::memset(record->reply, 0, sizeof record->reply);
        static char noData = 0; // no payload: the 8-byte header alone, as on Linux
        // The routine's real type is PIO_APC_ROUTINE; mingw-w64 declares FARPROC.
        const auto routine = reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&ended));
        SetLastError(0);
        DWORD r;
        if (to.family == Family::V4) {
            r = IcmpSendEcho2(m_handles[0], nullptr, routine, record.get(), to.v4NetworkOrder(), &noData, 0, nullptr,
                              record->reply, sizeof record->reply, timeoutMs);
        } else {
            sockaddr_in6 source{};
            source.sin6_family = AF_INET6;
            sockaddr_in6 destination{};
            destination.sin6_family = AF_INET6;
            std::memcpy(&destination.sin6_addr, to.bytes.data(), 16);
            destination.sin6_scope_id = to.scope;
            r = Icmp6SendEcho2(m_handles[1], nullptr, routine, record.get(), &source, &destination, &noData, 0, nullptr,
                               record->reply, sizeof record->reply, timeoutMs);
        }
        const DWORD error = GetLastError();
        // Under way, or ended at once with an IP status: the routine comes
        // and frees the record. A Win32 error is the call's own failure,
        // for which no routine runs.
        if (r != 0 || error == ERROR_IO_PENDING) {
            record.release();
            return 0;
        }
        if (error >= IP_STATUS_BASE) {
            record.release();
            return error;
        }
        return error ? uint32_t(error) : uint32_t(ERROR_GEN_FAILURE);
    }

    void wait(int64_t leftNs, std::vector<Completion>& out) override {
        const DWORD ms = leftNs <= 0 ? 0 : DWORD(std::min<int64_t>((leftNs + 999999) / 1000000, 60000));
        if (m_sink->ended.empty())
            SleepEx(ms, TRUE); // returns early once a routine has run
        SleepEx(0, TRUE);      // and takes the routines already queued
        out.insert(out.end(), m_sink->ended.begin(), m_sink->ended.end());
        m_sink->ended.clear();
    }

    int64_t nowNs() const override { return performanceNs(); }

private:
    std::shared_ptr<Sink> m_sink = std::make_shared<Sink>();
    HANDLE m_handles[2] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
};

} // namespace

std::unique_ptr<IcmpApi> systemIcmpApi() {
    return std::make_unique<Win32Icmp>();
}

} // namespace platform::echo::win
