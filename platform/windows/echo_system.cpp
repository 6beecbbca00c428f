// The system's echo service on Windows: the sweep engine over IcmpSendEcho2
// and Icmp6SendEcho2
// (platform/windows/echo_icmp), after the system's name lookups.

#include "platform/echo_service.h"
#include "platform/resolve.h"
#include "platform/windows/echo_icmp.h"

#include <atomic>

namespace platform::echo {
namespace {

// The window of requests in flight that the last sweep ended with: Windows'
// room for them belongs to the whole system (under Wine, to the prefix), so
// the next sweep starts from it.
std::atomic<size_t> g_window{win::IcmpTuning{}.maxWindow};

class SystemEchoChecker final : public sweep::EchoChecker {
public:
    sweep::EchoResult checkHosts(const sweep::HostList& hosts, int timeoutMs) override {
        return echoAll(resolveHosts(hosts), timeoutMs);
    }
};

} // namespace

// Windows keeps the replies of each request apart: there is no receive
// buffer to size, and `tuning` has nothing to set here.
sweep::EchoResult echoAll(const std::vector<sweep::Target>& targets, int timeoutMs, const EchoTuning&,
                          sweep::EchoStats* stats) {
    const sweep::OpenEchoSockets open = [timeoutMs](size_t v4, size_t v6) -> std::unique_ptr<sweep::EchoSockets> {
        win::IcmpTuning tuning;
        tuning.learnedWindow = &g_window;
        return win::IcmpSet::open(win::systemIcmpApi(), v4, v6, timeoutMs, tuning);
    };
    return sweep::runEcho(targets, timeoutMs, open, stats);
}

std::unique_ptr<sweep::EchoChecker> makeSystemEchoChecker() {
    return std::make_unique<SystemEchoChecker>();
}

QString noServiceMessage() {
    return QStringLiteral(
        "无法发送ICMP回显请求：Windows 不允许本程序发送回显请求（无法打开ICMP句柄，或请求被拒绝访问），"
        "所以每台主机都会显示为故障。\n"
        "解决办法：请确认没有安全软件或组策略禁止本程序发送ICMP回显请求（可先用 ping 命令试一下）。\n"
        "在 Linux 的 Wine 下运行时，Wine 要用ICMP数据报套接字，需允许用户的组使用它（需要管理员权限），例如\n"
        "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
        "要长期生效，请写入 /etc/sysctl.d/ 下的配置文件。");
}

} // namespace platform::echo
