// The system's echo service: the sweep engine over Linux's ICMP sockets,
// after the system's name lookups.

#include "platform/echo_service.h"
#include "platform/linux/echo_sockets.h"
#include "platform/resolve.h"

namespace platform::echo {
namespace {

class SystemEchoChecker final : public sweep::EchoChecker {
public:
    sweep::EchoResult checkHosts(const sweep::HostList& hosts, int timeoutMs) override {
        return echoAll(resolveHosts(hosts), timeoutMs);
    }
};

} // namespace

sweep::EchoResult echoAll(const std::vector<sweep::Target>& targets, int timeoutMs, const EchoTuning& tuning,
                          sweep::EchoStats* stats) {
    const sweep::OpenEchoSockets open = [&tuning](size_t v4, size_t v6) -> std::unique_ptr<sweep::EchoSockets> {
        std::optional<SocketSet> set = SocketSet::open(v4, v6, tuning);
        if (!set)
            return nullptr;
        return std::make_unique<SocketSet>(std::move(*set));
    };
    return sweep::runEcho(targets, timeoutMs, open, stats);
}

std::unique_ptr<sweep::EchoChecker> makeSystemEchoChecker() {
    return std::make_unique<SystemEchoChecker>();
}

QString noServiceMessage() {
    return QStringLiteral("无法发送ICMP回显请求：本程序既不能打开ICMP数据报套接字，也不能打开原始套接字，"
                          "所以每台主机都会显示为故障。\n"
                          "解决办法（需要管理员权限）：允许用户的组使用ICMP数据报套接字，例如\n"
                          "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
                          "（Debian 12 桌面系统默认已经允许。）要长期生效，请写入 /etc/sysctl.d/ 下的配置文件。");
}

} // namespace platform::echo
