/*
 * Words why a host failed a check, as one Chinese line for notes and notices. faultReason switches
 * on the verdict's outcome. ICMP errors are named through small key-to-text tables via icmpText,
 * with the IPv4 or IPv6 tables picked by the reporting address, and send failures go through a
 * table of errno values. sameReason compares the verdict fields that the text depends on, and
 * uncheckedReason words lines that were never checked. Only the constant tables are kept between
 * calls.
 */
#include "monitor/fault_reason.h"

#include "base/utf8.h"
#include "monitor/host_line.h"

#include <QString>
#include <cerrno>

namespace monitor {

namespace {

using sweep::Outcome;

using base::u;

struct Name {
    int key;
    const char8_t* text;
};

// A linear scan where the first entry with the key wins; an unknown key gives an empty text, which
// the callers replace with numbers.
template <size_t N> QString lookUp(const Name (&names)[N], int key) {
    for (const Name& n : names)
        if (n.key == key)
            return u(n.text);
    return {};
}

// "目标不可达（主机不可达）"; a type we do not name is given by its numbers,
// a code we do not name of a type with named codes by its number.
template <size_t T, size_t U, size_t E>
QString icmpText(const QString& family, const Name (&types)[T], int unreachableType, const Name (&unreachable)[U],
                 int exceededType, const Name (&exceeded)[E], int type, int code) {
    // For example, icmp4(3, 1) gives "ICMP 差错：目标不可达（主机不可达）", icmp4(3, 8) ends in "（代码 8）", and
    // icmp4(42, 0) gives "ICMP 差错：类型 42，代码 0".
    QString text = family + u(u8" 差错：");
    const QString typeName = lookUp(types, type);
    if (typeName.isEmpty())
        return text + u(u8"类型 %1，代码 %2").arg(type).arg(code);
    text += typeName;
    // Only the unreachable and exceeded types have code tables; other named types are shown
    // without their code.
    if (type != unreachableType && type != exceededType)
        return text;
    QString codeName = type == unreachableType ? lookUp(unreachable, code) : lookUp(exceeded, code);
    if (codeName.isEmpty())
        codeName = u(u8"代码 %1").arg(code);
    return text + u(u8"（") + codeName + u(u8"）");
}

QString icmp4(int type, int code) {
    static const Name types[] = {
        {3, u8"目标不可达"}, {4, u8"源抑制"}, {5, u8"重定向"}, {11, u8"超时"}, {12, u8"参数问题"}};
    static const Name unreachable[] = {{0, u8"网络不可达"},      {1, u8"主机不可达"},      {2, u8"协议不可达"},
                                       {3, u8"端口不可达"},      {4, u8"需要分片"},        {5, u8"源路由失败"},
                                       {6, u8"目标网络未知"},    {7, u8"目标主机未知"},    {9, u8"网络被管理禁止"},
                                       {10, u8"主机被管理禁止"}, {13, u8"通信被管理禁止"}, {14, u8"违反主机优先级"},
                                       {15, u8"优先级截止"}};
    static const Name exceeded[] = {{0, u8"传输中生存时间耗尽"}, {1, u8"分片重组超时"}};
    // The type numbers passed here tell icmpText which entries of `types` have code tables.
    return icmpText(QStringLiteral("ICMP"), types, 3, unreachable, 11, exceeded, type, code);
}

QString icmp6(int type, int code) {
    static const Name types[] = {{1, u8"目标不可达"}, {2, u8"数据包过大"}, {3, u8"超时"}, {4, u8"参数问题"}};
    static const Name unreachable[] = {{0, u8"没有路由"},          {1, u8"被管理禁止"}, {2, u8"超出源地址范围"},
                                       {3, u8"地址不可达"},        {4, u8"端口不可达"}, {5, u8"源地址策略不允许"},
                                       {6, u8"到目标的路由被拒绝"}};
    static const Name exceeded[] = {{0, u8"跳数耗尽"}, {1, u8"分片重组超时"}};
    return icmpText(QStringLiteral("ICMPv6"), types, 1, unreachable, 3, exceeded, type, code);
}

QString errnoText(int error) {
    static const Name names[] = {
        {EPERM, u8"操作不允许（EPERM），可能被防火墙拒绝"},
        {EACCES, u8"权限不足（EACCES）"},
        {ENETUNREACH, u8"网络不可达（ENETUNREACH）"},
        {EHOSTUNREACH, u8"主机不可达（EHOSTUNREACH）"},
        {ENETDOWN, u8"网络已关闭（ENETDOWN）"},
        {EADDRNOTAVAIL, u8"地址不可用（EADDRNOTAVAIL）"},
        {EAFNOSUPPORT, u8"不支持该地址族（EAFNOSUPPORT）"},
        {EINVAL, u8"参数无效（EINVAL）"},
        {EMSGSIZE, u8"消息过长（EMSGSIZE）"},
        {ENOBUFS, u8"缓冲区不足（ENOBUFS）"},
        {EAGAIN, u8"发送队列已满（EAGAIN）"},
        {ECONNREFUSED, u8"连接被拒绝（ECONNREFUSED）"},
        {ENODEV, u8"没有这个网络设备（ENODEV）"},
        {ENXIO, u8"没有这个网络设备（ENXIO）"},
    };
    const QString known = lookUp(names, error);
    // An errno value missing from the table is shown by its number, e.g. "错误 42".
    return known.isEmpty() ? u(u8"错误 %1").arg(error) : known;
}

} // namespace

QString faultReason(const sweep::Verdict& verdict, int timeoutMs) {
    QString text;
    switch (verdict.outcome) {
    // Answered falls through to the no-reply text, so this never gives an empty string for it.
    case Outcome::Answered: // not a fault; the caller does not ask
    case Outcome::NoReply:
        text = u(u8"%1 毫秒内无回应").arg(timeoutMs);
        break;
    case Outcome::IcmpError: {
        const QString from = QString::fromLatin1(verdict.from);
        // The reporting address picks the family: text with a colon uses the ICMPv6 tables, and
        // anything else, empty included, uses the ICMP ones.
        text = (from.contains(QLatin1Char(':')) ? icmp6 : icmp4)(verdict.icmpType, verdict.icmpCode);
        // With no reporting address, the "，来自" part is left out.
        if (!from.isEmpty())
            text += u(u8"，来自 ") + from;
        break;
    }
    case Outcome::Unresolved:
        text = u(u8"名称无法解析");
        break;
    case Outcome::ResolveTimeout:
        text = u(u8"名称解析超时");
        break;
    case Outcome::UnknownZone:
        text = u(u8"IPv6 地址的区域（“%”后的网络接口）在本机不存在");
        break;
    case Outcome::SendFailed:
        text = u(u8"请求无法发送：") + errnoText(verdict.error);
        break;
    case Outcome::NoService:
        text = u(u8"本机没有可用的回显服务");
        break;
    }
    return text;
}

bool sameReason(const sweep::Verdict& a, const sweep::Verdict& b) {
    // timeoutMs is not a verdict field, so two no-reply verdicts always compare equal here.
    return a.outcome == b.outcome && a.icmpType == b.icmpType && a.icmpCode == b.icmpCode && a.error == b.error &&
           a.from == b.from;
}

QString uncheckedReason(FaultCause cause) {
    switch (cause) {
    case FaultCause::TooLarge:
        return u(u8"范围过大（超过 %1 个地址）").arg(kMaxRangeAddresses);
    case FaultCause::PastBound:
        return u(u8"地址列表过长：一次检测最多 %1 个地址，此行未检测").arg(kMaxSweepAddresses);
    case FaultCause::Echo: // not a line of its own; the caller does not ask
    case FaultCause::Malformed:
        break;
    }
    // Echo, Malformed and any value outside the enum all get the text for a line that is not an
    // address, name or range.
    return u(u8"不是地址、名称或范围");
}

} // namespace monitor
