// The system's echo service: the sweep engine over Linux's ICMP sockets,
// after the system's name lookups.

#include "platform/linux/echo_sockets.h"
#include "sweep/echo.h"

namespace platform::echo {
namespace {

class SystemEchoChecker final : public EchoChecker {
public:
    EchoResult checkHosts(const std::vector<Text>& hosts, int timeoutMs) override {
        return echoAll(resolveHosts(hosts), timeoutMs);
    }
};

} // namespace

EchoResult echoAll(const std::vector<Target>& targets, int timeoutMs, const EchoTuning& tuning, EchoStats* stats) {
    const OpenEchoSockets open = [&tuning](size_t v4, size_t v6) -> std::unique_ptr<EchoSockets> {
        std::optional<SocketSet> set = SocketSet::open(v4, v6, tuning);
        if (!set)
            return nullptr;
        return std::make_unique<SocketSet>(std::move(*set));
    };
    return runEcho(targets, timeoutMs, open, stats);
}

std::unique_ptr<EchoChecker> makeSystemEchoChecker() {
    return std::make_unique<SystemEchoChecker>();
}

} // namespace platform::echo
