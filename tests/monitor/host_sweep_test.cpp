// SplitText, HostSweep and the single check over a fake echo service: the
// address list goes in as a value, and what the window is to show comes out
// as values, recorded here as the window would show them.

#include "monitor/host_line.h"
#include "monitor/host_sweep.h"
#include "platform/codepage.h"
#include "platform/echo_service.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using platform::Text;
using platform::codepage::gbk;

struct SplitCase {
    const char* name;
    Text text;
    std::vector<Text> elements;
};

TEST(SplitText, Cases) {
    const Text ni = gbk(u8"你");   // 0xC4 0xE3
    const Text sz = gbk(u8"ß");    // 0x81 0x30 0x89 0x38
    const Text emoji = gbk(u8"😀"); // 0x94 0x39 0xFC 0x36
    const SplitCase cases[] = {
        {"empty", "", {}},
        {"one", "a", {"a"}},
        {"two", "a\r\nb", {"a", "b"}},
        {"trailing delimiter adds nothing", "a\r\nb\r\n", {"a", "b"}},
        {"blank line in between", "a\r\n\r\nb", {"a", "", "b"}},
        {"only the delimiter", "\r\n", {""}},
        {"two delimiters", "\r\n\r\n", {"", ""}},
        {"leading delimiter", "\r\na", {"", "a"}},
        {"lone CR and LF are text", "a\rb\nc", {"a\rb\nc"}},
        {"blanks kept", " a \r\n\tb", {" a ", "\tb"}},
        {"double-byte characters", ni + "\r\n" + ni, {ni, ni}},
        {"trail byte never starts a match", Text("\x81\r\n", 3), {Text("\x81\r\n", 3)}},
        {"lead byte at the end", Text("a\r\n\x81", 4), {"a", Text("\x81", 1)}},
        {"delimiter right after a character", Text("\x81\x40\r\nb", 5), {Text("\x81\x40", 2), "b"}},
        {"the euro sign is one byte", gbk(u8"€") + "\r\nb", {gbk(u8"€"), "b"}},
        {"0xFF is one byte", Text("\xFF\r\nb", 4), {Text("\xFF", 1), "b"}},
        {"four-byte characters before and after a delimiter",
         sz + "\r\n" + emoji + "\r\n" + sz + emoji,
         {sz, emoji, sz + emoji}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(monitor::SplitText(c.text, "\r\n"), c.elements) << c.name;
    EXPECT_EQ(monitor::SplitText("a,,b", ","), (std::vector<Text>{"a", "", "b"}));
}

// The address list as the sweep is given it.
struct AddressList {
    Text text() const { return m_text; }
    Text m_text;
};

// The fault list as the window shows what the sweep gives it: written
// whole, its colour set only when it changes (app/fault_list_view.h).
struct FaultListRecord {
    Text text() const { return m_text; }
    void write(const Text& text) {
        m_text = text;
        notes.clear();
        ++writes;
    }
    void paint(quint32 bgr) {
        colour = bgr;
        ++colourWrites;
    }
    Text m_text;
    std::vector<Text> notes;
    int writes = 0;
    int colourWrites = 0;
    quint32 colour = 0; // black
};

// The boxes the operator is shown.
struct Boxes {
    QList<Text> shown;
};

using sweep::Outcome;
using sweep::Verdict;

// Answers for the hosts in `up`, exactly as typed; the others get their
// verdict from `why`, else no reply.
class FakeEcho : public sweep::EchoChecker {
public:
    sweep::EchoResult checkHosts(const sweep::HostList& list, int timeoutMs) override {
        const std::vector<Text> hosts = list.texts();
        (void)timeoutMs;
        ++calls;
        lastTimeout = timeoutMs;
        lastHosts = hosts;
        if (during)
            during();
        sweep::EchoResult r;
        r.service = service;
        for (const Text& h : hosts) {
            Verdict& v = r.verdicts.emplace_back();
            if (service == sweep::EchoService::None)
                v.outcome = Outcome::NoService;
            else if (allUp || up.count(h))
                v.outcome = Outcome::Answered;
            else if (why.count(h))
                v = why.at(h);
        }
        return r;
    }
    std::set<Text> up;
    bool allUp = false;
    std::map<Text, Verdict> why;
    sweep::EchoService service = sweep::EchoService::Ping;
    int calls = 0;
    int lastTimeout = 0;
    std::vector<Text> lastHosts;
    std::function<void()> during; // while the check runs
};

class SweepTest : public ::testing::Test {
protected:
    SweepTest() {
        auto fake = std::make_unique<FakeEcho>();
        echo = fake.get();
        sweeper = std::make_unique<monitor::Sweeper>(std::move(fake), [] { return kCheckTime; });
    }
    // A tick's sweep and the single check, shown as the window shows them.
    void sweep() { show(sweeper->HostSweep(box1.text())); }
    void single() { show(sweeper->singleCheck(box1.text())); }
    void show(const monitor::Sweeper::Outcome& outcome) {
        if (outcome.tellNoService)
            messages.shown.append(platform::echo::noServiceMessage());
        if (outcome.allClear) {
            box6.paint(platform::kGreen);
            box6.write(gbk(u8"所有主机正常"));
            return;
        }
        if (sweeper->faultCount() > 0 && box6.colour != platform::kRed)
            box6.paint(platform::kRed);
        box6.write(sweeper->faultListText());
        for (size_t i = 0; i < size_t(sweeper->faultCount()); ++i)
            box6.notes.push_back(sweeper->faultNote(i));
    }
    // 14:03:05 in the test's time zone (TZ=CST-8, set by ctest).
    static constexpr monitor::CheckTime kCheckTime{5000, 1797141785000};

    // A fault line's note: the reason, since the check above, `times` in a row.
    static Text note(const Text& reason, int times = 1) {
        return reason + gbk(u8" · 自 14:03:05 起，连续 ") + Text::number(times) + gbk(u8" 次");
    }
    AddressList box1;
    FaultListRecord box6;
    Boxes messages;
    FakeEcho* echo;
    std::unique_ptr<monitor::Sweeper> sweeper;
};

struct FaultCase {
    const char* name;
    Text list;
    std::set<Text> up;
    Text faults;
};

TEST_F(SweepTest, FaultListInListOrderAsTyped) {
    const Text printer = gbk(u8"打印机");
    const FaultCase cases[] = {
        {"all answer", "a\r\nb", {"a", "b"}, ""},
        {"silent ones in order", "a\r\nb\r\nc\r\nd", {"b"}, "a\r\nc\r\nd"},
        {"blank line between groups", "a\r\n\r\nb", {"a", "b"}, ""},
        {"blank line after a fault", "x\r\n \t\r\na", {"a"}, "x"},
        {"blank line heading the faults", "\r\nx\r\n\r\ny", {}, "x\r\ny"},
        {"comments", "# first floor\r\nx\r\n  #x\r\n#", {}, "x"},
        {"trailing line break adds no entry", "a\r\n", {"a"}, ""},
        {"duplicate listed twice", "x\r\na\r\nx", {"a"}, "x\r\nx"},
        {"surrounding blanks kept", " x \r\na", {"a"}, " x "},
        {"double-byte name", gbk(u8"主机一") + "\r\na", {"a"}, gbk(u8"主机一")},
        {"description kept", "x\t" + printer + " \r\na " + printer, {"a"}, "x\t" + printer + " "},
    };
    for (const auto& c : cases) {
        box1.m_text = c.list;
        box6.m_text = "old";
        echo->up = c.up;
        sweep();
        EXPECT_EQ(box6.text(), c.faults) << c.name;
        EXPECT_EQ(echo->lastTimeout, 1000);
        EXPECT_EQ(sweeper->faultCount(), c.faults.isEmpty() ? 0 : int(c.faults.count("\r\n")) + 1) << c.name;
        EXPECT_EQ(box6.notes.size(), size_t(sweeper->faultCount())) << c.name;
    }
}

// What the operator writes after a host or a range, and what is not a host.
TEST_F(SweepTest, OnlyTheHostIsCheckedAndTheLineListedAsTyped) {
    const Text printer = gbk(u8"打印机");
    const Text room = gbk(u8"机房");
    const Text self = gbk(u8"本机");
    box1.m_text = "# " + room +
                  "\r\n"
                  "printer.lan " +
                  printer +
                  "\r\n"
                  "::1 " +
                  self +
                  "\r\n"
                  "\r\n"
                  "[::1]\t" +
                  self +
                  "\r\n"
                  "fe80::1%eth0 " +
                  gbk(u8"路由器") +
                  "\r\n"
                  "127.0.0.8/30 " +
                  room +
                  "\r\n"
                  "192.168.001.010 x\r\n"
                  "127.0.0.1 - 3\r\n"
                  "10 " +
                  room +
                  "\r\n"
                  "127.1\r\n"
                  "0x7f.0.0.1";
    echo->up = {"::1", "127.0.0.10", "127.0.0.2"};
    sweep();
    // An IPv4 address goes to the echo facility as the address it reads as
    // (leading zeros decimal), every other host as typed.
    EXPECT_EQ(echo->lastHosts,
              (std::vector<Text>{"printer.lan", "::1", "[::1]", "fe80::1%eth0", "127.0.0.9", "127.0.0.10",
                                 "192.168.1.10", "127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(box6.text(), "printer.lan " + printer +
                               "\r\n"
                               "[::1]\t" +
                               self +
                               "\r\n"
                               "fe80::1%eth0 " +
                               gbk(u8"路由器") +
                               "\r\n"
                               "127.0.0.9 " +
                               room +
                               "\r\n"
                               "192.168.001.010 x\r\n"
                               "127.0.0.1\r\n"
                               "127.0.0.3\r\n"
                               "10 " +
                               room +
                               "\r\n"
                               "127.1\r\n"
                               "0x7f.0.0.1");
    const Text silent = note(gbk(u8"1000 毫秒内无回应"));
    const Text notAHost = gbk(u8"不是地址、名称或范围");
    EXPECT_EQ(box6.notes, (std::vector<Text>{silent, silent, silent, silent, silent, silent, silent, notAHost, notAHost,
                                             notAHost}));
    ASSERT_EQ(sweeper->faultCount(), 10);

    // Each line of the list knows where it came from, for whatever keeps
    // state per host.
    const auto& f = sweeper->faults();
    EXPECT_EQ(f[0].line, 1u);
    EXPECT_EQ(f[3].line, 6u);
    EXPECT_EQ(f[3].address, 0u); // 127.0.0.9, the first host of 127.0.0.8/30
    EXPECT_EQ(f[6].line, 8u);
    EXPECT_EQ(f[6].address, 2u); // 127.0.0.3
    EXPECT_EQ(f[6].cause, monitor::FaultCause::Echo);
    EXPECT_EQ(f[6].verdict.outcome, Outcome::NoReply);
    EXPECT_EQ(f[7].line, 9u);
    EXPECT_EQ(f[7].cause, monitor::FaultCause::Malformed);
    EXPECT_EQ(f[3].shown, "127.0.0.9 " + room);
    EXPECT_EQ(f[3].reason, silent);
}

// Every host answers, with blank lines and comments between the groups: the
// single check is all clear and no fault is counted.
TEST_F(SweepTest, BlankAndCommentLinesAreNeverFaults) {
    box1.m_text = "\r\n# a\r\na\r\n\r\n   \r\n# b\r\nb\r\n\r\n";
    echo->up = {"a", "b"};
    single();
    EXPECT_EQ(echo->lastHosts, (std::vector<Text>{"a", "b"}));
    EXPECT_EQ(box6.text(), gbk(u8"所有主机正常"));
    EXPECT_EQ(sweeper->faultCount(), 0);

    box1.m_text = "# only a comment\r\n\r\n";
    const int calls = echo->calls;
    single();
    EXPECT_EQ(echo->calls, calls) << "nothing to check";
    EXPECT_EQ(box6.text(), gbk(u8"所有主机正常"));
}

// 131,072 addresses are checked; every host line after them is listed with
// its reason, and nothing of it is handed on.
TEST_F(SweepTest, NothingPastTheBoundIsSent) {
    const Text room = gbk(u8"机房");
    box1.m_text = "127.0.0.0/16\r\n" // 65,534
                  "127.1.0.0/16 " +
                  room +
                  "\r\n"            // 131,068
                  "127.2.0.1-3\r\n" // 131,071
                  "# the last one fits\r\n"
                  "127.2.0.9\r\n"   // 131,072
                  "127.0.0.5-3\r\n" // no address: still within
                  "\r\n"
                  "127.3.0.1\r\n" // past the bound
                  "# a comment past it\r\n"
                  "127.3.0.0/30 " +
                  room +
                  "\r\n"
                  "127.0.0.0/8\r\n"
                  "host.example\r\n";
    echo->allUp = true;
    sweep();
    ASSERT_EQ(echo->lastHosts.size(), monitor::kMaxSweepAddresses);
    EXPECT_EQ(echo->lastHosts.back(), "127.2.0.9");
    EXPECT_EQ(box6.text(), "127.0.0.5-3\r\n127.3.0.1\r\n127.3.0.0/30 " + room + "\r\n127.0.0.0/8\r\nhost.example");
    const Text tooLong = gbk(u8"地址列表过长：一次检测最多 131072 个地址，此行未检测");
    EXPECT_EQ(box6.notes, (std::vector<Text>{gbk(u8"不是地址、名称或范围"), tooLong, tooLong, tooLong, tooLong}));
    EXPECT_EQ(sweeper->faultCount(), 5);
    EXPECT_EQ(sweeper->faults()[1].cause, monitor::FaultCause::PastBound);

    // A range that does not fit as a whole is past the bound, and so is
    // everything after it, even a host that would fit.
    box1.m_text = "127.0.0.0/16\r\n127.1.0.0/16\r\n127.2.0.0/29\r\n127.3.0.1";
    sweep();
    EXPECT_EQ(echo->lastHosts.size(), 131068u);
    EXPECT_EQ(box6.text(), "127.2.0.0/29\r\n127.3.0.1");
}

TEST_F(SweepTest, ColourRules) {
    box1.m_text = "a\r\nb";
    echo->up = {"a"};
    sweep();
    EXPECT_EQ(box6.colour, platform::kRed);

    // A sweep without faults empties the list and leaves the colour alone.
    echo->up = {"a", "b"};
    const int colourWrites = box6.colourWrites;
    sweep();
    EXPECT_EQ(box6.text(), "");
    EXPECT_EQ(box6.colour, platform::kRed);
    EXPECT_EQ(box6.colourWrites, colourWrites);

    // Only the single check shows the all-clear.
    single();
    EXPECT_EQ(box6.text(), gbk(u8"所有主机正常"));
    EXPECT_EQ(box6.colour, platform::kGreen);

    echo->up = {};
    single();
    EXPECT_EQ(box6.text(), "a\r\nb");
    EXPECT_EQ(box6.colour, platform::kRed);
}

TEST_F(SweepTest, EmptyListChecksNothingAndSingleCheckIsAllClear) {
    box6.m_text = "old";
    single();
    EXPECT_EQ(echo->calls, 0);
    EXPECT_EQ(box6.text(), gbk(u8"所有主机正常"));
    EXPECT_EQ(box6.colour, platform::kGreen);
}

TEST_F(SweepTest, ThePreviousListStaysOnScreenWhileTheHostsAreChecked) {
    box6.m_text = "127.0.0.9";
    box1.m_text = "127.0.0.1\r\n127.0.0.2";
    echo->up = {"127.0.0.1", "127.0.0.2"};
    Text shownDuringCheck = "(not checked)";
    echo->during = [&] { shownDuringCheck = box6.text(); };
    sweep();
    EXPECT_EQ(shownDuringCheck, "127.0.0.9");
    EXPECT_EQ(box6.text(), "");
}

TEST_F(SweepTest, LongFaultListIsWrittenOnce) {
    Text list;
    for (int i = 0; i < 10000; ++i)
        list += "127.0." + Text::number(i / 256) + "." + Text::number(i % 256) + "\r\n";
    box1.m_text = list;
    sweep();
    EXPECT_EQ(box6.writes, 1); // the whole list at once
    EXPECT_EQ(box6.colourWrites, 1);
    list.chop(2);
    EXPECT_EQ(box6.text(), list);
}

TEST_F(SweepTest, NoEchoServiceIsToldOncePerRun) {
    echo->service = sweep::EchoService::None;
    box1.m_text = "a\r\nb";
    echo->up = {"a", "b"};
    single();
    sweep();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], platform::echo::noServiceMessage());
    EXPECT_EQ(box6.text(), "a\r\nb");
    EXPECT_EQ(box6.colour, platform::kRed);
    const Text noService = gbk(u8"本机没有可用的回显服务");
    EXPECT_EQ(box6.notes, (std::vector<Text>{note(noService, 2), note(noService, 2)}));
}

TEST_F(SweepTest, RangesAreProbedInPlaceAndTheirSilentAddressesListed) {
    box1.m_text = "a\r\n127.0.0.0/30\r\nx\r\n 127.0.0.5-7 \r\n127.0.0.5-3\r\n127.0.0.0/8\r\n127.0.0.9/32\r\n"
                  "127.0.0.9\r\n127.0.0.254-127.0.1.1";
    echo->up = {"a", "127.0.0.2", "127.0.0.6", "127.0.1.0"};
    sweep();
    EXPECT_EQ(echo->calls, 1);
    EXPECT_EQ(echo->lastHosts,
              (std::vector<Text>{"a", "127.0.0.1", "127.0.0.2", "x", "127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.9",
                                 "127.0.0.9", "127.0.0.254", "127.0.0.255", "127.0.1.0", "127.0.1.1"}));
    EXPECT_EQ(box6.text(), "127.0.0.1\r\nx\r\n127.0.0.5\r\n127.0.0.7\r\n127.0.0.5-3\r\n127.0.0.0/8\r\n127.0.0.9\r\n"
                           "127.0.0.9\r\n127.0.0.254\r\n127.0.0.255\r\n127.0.1.1");
    // Lines that are no host have no state: their note is the reason alone.
    const Text silent = note(gbk(u8"1000 毫秒内无回应"));
    EXPECT_EQ(box6.notes,
              (std::vector<Text>{silent, silent, silent, silent, gbk(u8"不是地址、名称或范围"),
                                 gbk(u8"范围过大（超过 65536 个地址）"), silent, silent, silent, silent, silent}));
    EXPECT_EQ(box6.colour, platform::kRed);
}

TEST_F(SweepTest, ListOfOnlyBadRangesSendsNothing) {
    box1.m_text = "127.0.0.5-3\r\n127.0.0.0/33";
    echo->service = sweep::EchoService::None;
    single();
    EXPECT_EQ(echo->calls, 0);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(box6.text(), "127.0.0.5-3\r\n127.0.0.0/33");
    EXPECT_EQ(box6.notes.size(), 2u);
}

Verdict icmpError(quint8 type, quint8 code, Text from) {
    Verdict v;
    v.outcome = Outcome::IcmpError;
    v.icmpType = type;
    v.icmpCode = code;
    v.from = from;
    return v;
}

Verdict outcome(Outcome o, int error = 0) {
    Verdict v;
    v.outcome = o;
    v.error = error;
    return v;
}

TEST_F(SweepTest, EveryFaultLineHasItsReason) {
    struct ReasonCase {
        Text host;
        Verdict verdict;
        const char8_t* reason;
    };
    const ReasonCase cases[] = {
        {"silent", outcome(Outcome::NoReply), u8"1000 毫秒内无回应"},
        {"unreachable", icmpError(3, 1, "127.0.0.1"), u8"ICMP 差错：目标不可达（主机不可达），来自 127.0.0.1"},
        {"port", icmpError(3, 3, "127.0.0.2"), u8"ICMP 差错：目标不可达（端口不可达），来自 127.0.0.2"},
        {"prohibited", icmpError(3, 13, "127.0.0.3"), u8"ICMP 差错：目标不可达（通信被管理禁止），来自 127.0.0.3"},
        {"odd-code", icmpError(3, 99, "127.0.0.4"), u8"ICMP 差错：目标不可达（代码 99），来自 127.0.0.4"},
        {"ttl", icmpError(11, 0, "127.0.0.5"), u8"ICMP 差错：超时（传输中生存时间耗尽），来自 127.0.0.5"},
        {"odd-type", icmpError(42, 7, "127.0.0.6"), u8"ICMP 差错：类型 42，代码 7，来自 127.0.0.6"},
        {"v6-no-route", icmpError(1, 0, "::1"), u8"ICMPv6 差错：目标不可达（没有路由），来自 ::1"},
        {"v6-address", icmpError(1, 3, "::1"), u8"ICMPv6 差错：目标不可达（地址不可达），来自 ::1"},
        {"v6-too-big", icmpError(2, 0, "::1"), u8"ICMPv6 差错：数据包过大，来自 ::1"},
        {"nosuch.invalid", outcome(Outcome::Unresolved), u8"名称无法解析"},
        {"slow.name", outcome(Outcome::ResolveTimeout), u8"名称解析超时"},
        {"fe80::1%nosuch", outcome(Outcome::UnknownZone), u8"IPv6 地址的区域（“%”后的网络接口）在本机不存在"},
        {"eperm", outcome(Outcome::SendFailed, EPERM), u8"请求无法发送：操作不允许（EPERM），可能被防火墙拒绝"},
        {"enetunreach", outcome(Outcome::SendFailed, ENETUNREACH), u8"请求无法发送：网络不可达（ENETUNREACH）"},
        {"unknown-errno", outcome(Outcome::SendFailed, 4095), u8"请求无法发送：错误 4095"},
        {"noservice", outcome(Outcome::NoService), u8"本机没有可用的回显服务"},
    };
    Text list;
    Text faults;
    std::vector<Text> reasons;
    for (const auto& c : cases) {
        echo->why[c.host] = c.verdict;
        list += (list.isEmpty() ? "" : "\r\n") + c.host;
        reasons.push_back(note(gbk(c.reason)));
    }
    box1.m_text = list + "\r\nup";
    echo->up = {"up"};
    sweep();
    EXPECT_EQ(box6.text(), list);
    ASSERT_EQ(box6.notes.size(), reasons.size());
    for (size_t i = 0; i < reasons.size(); ++i)
        EXPECT_EQ(platform::codepage::toUnicode(box6.notes[i]), platform::codepage::toUnicode(reasons[i]))
            << cases[i].host.constData();
}

TEST_F(SweepTest, NotesFollowTheirLinesAndEachSweepReplacesThem) {
    const Text silent = note(gbk(u8"1000 毫秒内无回应"));
    echo->why["gone"] = outcome(Outcome::Unresolved);
    echo->up = {"a"};

    // Blank and comment lines have no line in the list, so no note either.
    box1.m_text = "\r\nx\r\n# c\r\na\r\n\r\ngone";
    sweep();
    EXPECT_EQ(box6.text(), "x\r\ngone");
    EXPECT_EQ(box6.notes, (std::vector<Text>{silent, note(gbk(u8"名称无法解析"))}));

    box1.m_text = "a\r\ny";
    sweep();
    EXPECT_EQ(box6.notes, (std::vector<Text>{silent}));

    // No faults, the all-clear and an empty list leave no notes behind.
    box1.m_text = "a";
    sweep();
    EXPECT_TRUE(box6.notes.empty());
    box1.m_text = "y";
    sweep();
    single();
    EXPECT_EQ(box6.notes, (std::vector<Text>{note(gbk(u8"1000 毫秒内无回应"), 2)}));
    box1.m_text = "a";
    single();
    EXPECT_EQ(box6.text(), gbk(u8"所有主机正常"));
    EXPECT_TRUE(box6.notes.empty());
    box1.m_text = "y";
    sweep();
    box1.m_text = "";
    sweep();
    EXPECT_TRUE(box6.notes.empty());
    EXPECT_TRUE(sweeper->faults().empty());
}

} // namespace
