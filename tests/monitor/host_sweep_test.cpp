// SplitText, HostSweep and the single check over a fake echo service: the
// address list goes in as a value, and what the window is to show comes out
// as values, recorded here as the window would show them.

#include "monitor/host_line.h"
#include "monitor/host_sweep.h"
#include "platform/codepage.h"
#include "platform/controls.h"
#include "platform/echo_service.h"

#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

using namespace Qt::StringLiterals;

// name only labels a failing case in the message.
struct SplitCase {
    const char* name;
    QString text;
    std::vector<QString> elements;
};

// SplitText splits only on the whole delimiter, so a lone CR or LF stays text. Every piece is kept
// except a last empty one: "a\r\nb\r\n" gives a and b, "\r\n" gives one empty element, and empty
// text gives none. Surrogate pairs, U+FFFD and characters outside GBK right beside the delimiter
// come out whole.
TEST(SplitText, Cases) {
    const QString ni = u"你"_s;
    const QString low = u"丂"_s;
    const QString sz = u"ß"_s;
    const QString emoji = u"😀"_s;           // a surrogate pair
    const QString unreadable = u"\uFFFD"_s; // what a code page's stray byte reads as
    const SplitCase cases[] = {
        {"empty", u""_s, {}},
        {"one", u"a"_s, {u"a"_s}},
        {"two", u"a\r\nb"_s, {u"a"_s, u"b"_s}},
        {"trailing delimiter adds nothing", u"a\r\nb\r\n"_s, {u"a"_s, u"b"_s}},
        {"blank line in between", u"a\r\n\r\nb"_s, {u"a"_s, u""_s, u"b"_s}},
        {"only the delimiter", u"\r\n"_s, {u""_s}},
        {"two delimiters", u"\r\n\r\n"_s, {u""_s, u""_s}},
        {"leading delimiter", u"\r\na"_s, {u""_s, u"a"_s}},
        {"lone CR and LF are text", u"a\rb\nc"_s, {u"a\rb\nc"_s}},
        {"blanks kept", u" a \r\n\tb"_s, {u" a "_s, u"\tb"_s}},
        {"Chinese characters", ni + u"\r\n"_s + ni, {ni, ni}},
        {"an unreadable character before the delimiter", unreadable + u"\r\n"_s, {unreadable}},
        {"an unreadable character at the end", u"a\r\n"_s + unreadable, {u"a"_s, unreadable}},
        {"delimiter right after a character", low + u"\r\nb"_s, {low, u"b"_s}},
        {"the euro sign", u"€\r\nb"_s, {u"€"_s, u"b"_s}},
        {"a surrogate pair before and after a delimiter", emoji + u"\r\n"_s + emoji, {emoji, emoji}},
        {"characters outside GBK before and after a delimiter",
         sz + u"\r\n"_s + emoji + u"\r\n"_s + sz + emoji,
         {sz, emoji, sz + emoji}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(monitor::SplitText(c.text, u"\r\n"), c.elements) << c.name;
    // The delimiter is not fixed to CRLF; with "," an empty middle piece is kept as well.
    EXPECT_EQ(monitor::SplitText(u"a,,b", u","), (std::vector<QString>{u"a"_s, u""_s, u"b"_s}));
}

// The address list as the sweep is given it.
struct AddressList {
    QString text() const { return m_text; }
    QString m_text;
};

// The fault list as the window shows what the sweep gives it: written
// whole, its colour set only when it changes (app/fault_list_view.h).
struct FaultListRecord {
    QString text() const { return m_text; }
    // Each write replaces the whole list, so the notes go with it; show() then adds one note per
    // fault, which keeps notes[i] paired with line i of the text. writes counts how many times the
    // list was set.
    void write(const QString& text) {
        m_text = text;
        notes.clear();
        ++writes;
    }
    // colourWrites lets a test see that a colour already shown is not set again.
    void paint(quint32 bgr) {
        colour = bgr;
        ++colourWrites;
    }
    QString m_text;
    std::vector<QString> notes;
    int writes = 0;
    int colourWrites = 0;
    quint32 colour = 0; // black
};

// The boxes the operator is shown.
struct Boxes {
    // The messages shown to the operator, counted so that the no-service message can be seen to
    // appear once.
    QList<QString> shown;
};

using sweep::Outcome;
using sweep::Verdict;

// Answers for the hosts in `up`, exactly as typed; the others get their
// verdict from `why`, else no reply.
class FakeEcho : public sweep::EchoChecker {
public:
    // Returns one verdict per host, in the order given, so the sweeper can pair them by index.
    // With service None every host gets NoService; otherwise allUp or a byte-exact entry in up
    // gives Answered, then why supplies a verdict, and any other host keeps a default Verdict,
    // which the tests expect to read as NoReply.
    sweep::EchoResult checkHosts(const sweep::HostList& list, int timeoutMs) override {
        const std::vector<QByteArray> hosts = list.texts();
        (void)timeoutMs;
        // calls, lastTimeout and lastHosts record the last call for the assertions; lastHosts is
        // replaced on each call, not appended to.
        ++calls;
        lastTimeout = timeoutMs;
        lastHosts = hosts;
        // Runs before any verdict is made, so a test can look at the window while the check is in
        // progress.
        if (during)
            during();
        sweep::EchoResult r;
        r.service = service;
        for (const QByteArray& h : hosts) {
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
    std::set<QByteArray> up;
    bool allUp = false;
    std::map<QByteArray, Verdict> why;
    sweep::EchoService service = sweep::EchoService::Ping;
    int calls = 0;
    int lastTimeout = 0;
    std::vector<QByteArray> lastHosts;
    std::function<void()> during; // while the check runs
};

class SweepTest : public ::testing::Test {
protected:
    // The sweeper owns the fake; echo keeps a raw pointer to it for setting answers, which stays
    // valid while sweeper lives. The clock always returns kCheckTime, so every note shows the same
    // time.
    SweepTest() {
        auto fake = std::make_unique<FakeEcho>();
        echo = fake.get();
        sweeper = std::make_unique<monitor::Sweeper>(std::move(fake), [] { return kCheckTime; });
    }
    // A tick's sweep and the single check, shown as the window shows them.
    void sweep() { show(sweeper->HostSweep(box1.text())); }
    // The single check reads the same address list as a sweep; only its outcome can be allClear.
    void single() { show(sweeper->singleCheck(box1.text())); }
    // Shows the outcome as the window does. An all-clear paints green, writes its text and
    // returns, which also clears the notes through write(). Otherwise red is painted only when
    // there are faults and the list is not red already, so a fault-free sweep keeps the old colour
    // and repeated faults do not repaint. The list is written before the notes are added, because
    // write() clears them.
    void show(const monitor::Sweeper::Outcome& outcome) {
        if (outcome.tellNoService)
            messages.shown.append(platform::echo::noServiceMessage());
        if (outcome.allClear) {
            box6.paint(platform::kGreen);
            box6.write(u"所有主机正常"_s);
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
    static QString note(const QString& reason, int times = 1) {
        // times counts the checks in a row in which a line has failed; a sweep and then a single
        // check, both failing, give 2.
        return reason + u" · 自 14:03:05 起，连续 "_s + QString::number(times) + u" 次"_s;
    }
    AddressList box1;
    FaultListRecord box6;
    Boxes messages;
    FakeEcho* echo;
    std::unique_ptr<monitor::Sweeper> sweeper;
};

// up lists the hosts that answer; faults is the expected fault-list text, with its lines joined by
// CRLF and no break after the last one.
struct FaultCase {
    const char* name;
    QString list;
    std::set<QByteArray> up;
    QString faults;
};

// Lines that fail are listed in list order, exactly as typed, with blanks and description. A
// duplicate is listed each time it fails, and blank and comment lines are never listed.
TEST_F(SweepTest, FaultListInListOrderAsTyped) {
    const QString printer = u"打印机"_s;
    const FaultCase cases[] = {
        {"all answer", u"a\r\nb"_s, {"a", "b"}, u""_s},
        {"silent ones in order", u"a\r\nb\r\nc\r\nd"_s, {"b"}, u"a\r\nc\r\nd"_s},
        {"blank line between groups", u"a\r\n\r\nb"_s, {"a", "b"}, u""_s},
        {"blank line after a fault", u"x\r\n \t\r\na"_s, {"a"}, u"x"_s},
        {"blank line heading the faults", u"\r\nx\r\n\r\ny"_s, {}, u"x\r\ny"_s},
        {"comments", u"# first floor\r\nx\r\n  #x\r\n#"_s, {}, u"x"_s},
        {"trailing line break adds no entry", u"a\r\n"_s, {"a"}, u""_s},
        {"duplicate listed twice", u"x\r\na\r\nx"_s, {"a"}, u"x\r\nx"_s},
        {"surrounding blanks kept", u" x \r\na"_s, {"a"}, u" x "_s},
        {"double-byte name", u"主机一"_s + u"\r\na"_s, {"a"}, u"主机一"_s},
        {"description kept", u"x\t"_s + printer + u" \r\na "_s + printer, {"a"}, u"x\t"_s + printer + u" "_s},
    };
    for (const auto& c : cases) {
        box1.m_text = c.list;
        // The list is preset to "old" so that an empty expected text proves the sweep rewrote it.
        box6.m_text = u"old"_s;
        echo->up = c.up;
        sweep();
        EXPECT_EQ(box6.text(), c.faults) << c.name;
        // Every sweep asks the echo service with a 1000 ms timeout.
        EXPECT_EQ(echo->lastTimeout, 1000);
        // The fault count is worked out from the expected text: n CRLFs mean n + 1 lines, and
        // empty text means none, so "a\r\nc\r\nd" counts 3.
        EXPECT_EQ(sweeper->faultCount(), c.faults.isEmpty() ? 0 : int(c.faults.count(u"\r\n"_s)) + 1) << c.name;
        EXPECT_EQ(box6.notes.size(), size_t(sweeper->faultCount())) << c.name;
    }
}

// What the operator writes after a host or a range, and what is not a host.
TEST_F(SweepTest, OnlyTheHostIsCheckedAndTheLineListedAsTyped) {
    const QString printer = u"打印机"_s;
    const QString room = u"机房"_s;
    const QString self = u"本机"_s;
    box1.m_text = u"# "_s + room +
                  u"\r\n"_s
                  u"printer.lan "_s +
                  printer +
                  u"\r\n"_s
                  u"::1 "_s +
                  self +
                  u"\r\n"_s
                  u"\r\n"_s
                  u"[::1]\t"_s +
                  self +
                  u"\r\n"_s
                  u"fe80::1%eth0 "_s +
                  u"路由器"_s +
                  u"\r\n"_s
                  u"127.0.0.8/30 "_s +
                  room +
                  u"\r\n"_s
                  u"192.168.001.010 x\r\n"_s
                  u"127.0.0.1 - 3\r\n"_s
                  u"10 "_s +
                  room +
                  u"\r\n"_s
                  u"127.1\r\n"_s
                  u"0x7f.0.0.1"_s;
    echo->up = {"::1", "127.0.0.10", "127.0.0.2"};
    sweep();
    // An IPv4 address goes to the echo facility as the address it reads as
    // (leading zeros decimal), every other host as typed.
    EXPECT_EQ(echo->lastHosts,
              (std::vector<QByteArray>{"printer.lan", "::1", "[::1]", "fe80::1%eth0", "127.0.0.9", "127.0.0.10",
                                       "192.168.1.10", "127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(box6.text(), u"printer.lan "_s + printer +
                               u"\r\n"_s
                               u"[::1]\t"_s +
                               self +
                               u"\r\n"_s
                               u"fe80::1%eth0 "_s +
                               u"路由器"_s +
                               u"\r\n"_s
                               u"127.0.0.9 "_s +
                               room +
                               u"\r\n"_s
                               u"192.168.001.010 x\r\n"_s
                               u"127.0.0.1\r\n"_s
                               u"127.0.0.3\r\n"_s
                               u"10 "_s +
                               room +
                               u"\r\n"_s
                               u"127.1\r\n"_s
                               u"0x7f.0.0.1"_s);
    const QString silent = note(u"1000 毫秒内无回应"_s);
    const QString notAHost = u"不是地址、名称或范围"_s;
    // Seven silent hosts, then three lines that are no host. Those three carry the bare reason
    // without the "since … times" part, because they keep no state.
    EXPECT_EQ(box6.notes, (std::vector<QString>{silent, silent, silent, silent, silent, silent, silent, notAHost,
                                                notAHost, notAHost}));
    // ASSERT rather than EXPECT, so that the indexing below stays in bounds.
    ASSERT_EQ(sweeper->faultCount(), 10);

    // Each line of the list knows where it came from, for whatever keeps
    // state per host.
    const auto& f = sweeper->faults();
    // line counts from 0 and includes blank and comment lines: "# room" is 0 and printer.lan is 1,
    // and after the blank line at 3, the /30 line is 6.
    EXPECT_EQ(f[0].line, 1u);
    EXPECT_EQ(f[3].line, 6u);
    EXPECT_EQ(f[3].address, 0u); // 127.0.0.9, the first host of 127.0.0.8/30
    EXPECT_EQ(f[6].line, 8u);
    EXPECT_EQ(f[6].address, 2u); // 127.0.0.3
    // cause tells a failed echo apart from a line that names no host.
    EXPECT_EQ(f[6].cause, monitor::FaultCause::Echo);
    EXPECT_EQ(f[6].verdict.outcome, Outcome::NoReply);
    EXPECT_EQ(f[7].line, 9u);
    EXPECT_EQ(f[7].cause, monitor::FaultCause::Malformed);
    // shown and reason are the same text the window shows for this line and in its note.
    EXPECT_EQ(f[3].shown, u"127.0.0.9 "_s + room);
    EXPECT_EQ(f[3].reason, silent);
}

// The echo service resolves names as the code page writes them, the bytes
// it was always given; a range's addresses are ASCII. The fault list keeps
// the lines as typed.
TEST_F(SweepTest, HostsReachTheEchoServiceInTheCodePage) {
    box1.m_text = u"主机一 打印机\r\n😀.lan\r\n127.0.0.1-2 机房\r\nprinter.lan"_s;
    echo->up = {"printer.lan", "127.0.0.1"};
    sweep();
    // Names go to the echo service as code-page bytes, even the one with a character outside the
    // Basic Multilingual Plane, while range addresses go as ASCII digits; the expected bytes are
    // taken as given.
    EXPECT_EQ(echo->lastHosts,
              (std::vector<QByteArray>{QByteArray("\xD6\xF7\xBB\xFA\xD2\xBB"), QByteArray("\x94\x39\xFC\x36.lan"),
                                       "127.0.0.1", "127.0.0.2", "printer.lan"}));
    // The list keeps the typed text; the range's silent address is shown with the range's
    // description.
    EXPECT_EQ(box6.text(), u"主机一 打印机\r\n😀.lan\r\n127.0.0.2 机房"_s);
}

// Every host answers, with blank lines and comments between the groups: the
// single check is all clear and no fault is counted.
TEST_F(SweepTest, BlankAndCommentLinesAreNeverFaults) {
    // Blank, blank-only and comment lines are never sent, so only "a" and "b" reach the service.
    box1.m_text = u"\r\n# a\r\na\r\n\r\n   \r\n# b\r\nb\r\n\r\n"_s;
    echo->up = {"a", "b"};
    single();
    EXPECT_EQ(echo->lastHosts, (std::vector<QByteArray>{"a", "b"}));
    EXPECT_EQ(box6.text(), u"所有主机正常"_s);
    EXPECT_EQ(sweeper->faultCount(), 0);

    box1.m_text = u"# only a comment\r\n\r\n"_s;
    const int calls = echo->calls;
    // A list with no host makes no echo call, yet the single check still reports all clear.
    single();
    EXPECT_EQ(echo->calls, calls) << "nothing to check";
    EXPECT_EQ(box6.text(), u"所有主机正常"_s);
}

// 131,072 addresses are checked; every host line after them is listed with
// its reason, and nothing of it is handed on.
TEST_F(SweepTest, NothingPastTheBoundIsSent) {
    const QString room = u"机房"_s;
    box1.m_text = u"127.0.0.0/16\r\n"_s // 65,534
                  u"127.1.0.0/16 "_s +
                  room +
                  u"\r\n"_s            // 131,068
                  u"127.2.0.1-3\r\n"_s // 131,071
                  u"# the last one fits\r\n"_s
                  u"127.2.0.9\r\n"_s   // 131,072
                  u"127.0.0.5-3\r\n"_s // no address: still within
                  u"\r\n"_s
                  u"127.3.0.1\r\n"_s // past the bound
                  u"# a comment past it\r\n"_s
                  u"127.3.0.0/30 "_s +
                  room +
                  u"\r\n"_s
                  u"127.0.0.0/8\r\n"_s
                  u"host.example\r\n"_s;
    echo->allUp = true;
    sweep();
    // ASSERT, so back() below is only read when the size is right.
    ASSERT_EQ(echo->lastHosts.size(), monitor::kMaxSweepAddresses);
    EXPECT_EQ(echo->lastHosts.back(), "127.2.0.9");
    EXPECT_EQ(box6.text(),
              u"127.0.0.5-3\r\n127.3.0.1\r\n127.3.0.0/30 "_s + room + u"\r\n127.0.0.0/8\r\nhost.example"_s);
    const QString tooLong = u"地址列表过长：一次检测最多 131072 个地址，此行未检测"_s;
    EXPECT_EQ(box6.notes, (std::vector<QString>{u"不是地址、名称或范围"_s, tooLong, tooLong, tooLong, tooLong}));
    EXPECT_EQ(sweeper->faultCount(), 5);
    EXPECT_EQ(sweeper->faults()[1].cause, monitor::FaultCause::PastBound);

    // A range that does not fit as a whole is past the bound, and so is
    // everything after it, even a host that would fit.
    box1.m_text = u"127.0.0.0/16\r\n127.1.0.0/16\r\n127.2.0.0/29\r\n127.3.0.1"_s;
    sweep();
    EXPECT_EQ(echo->lastHosts.size(), 131068u);
    EXPECT_EQ(box6.text(), u"127.2.0.0/29\r\n127.3.0.1"_s);
}

TEST_F(SweepTest, ColourRules) {
    box1.m_text = u"a\r\nb"_s;
    echo->up = {"a"};
    sweep();
    EXPECT_EQ(box6.colour, platform::kRed);

    // A sweep without faults empties the list and leaves the colour alone.
    echo->up = {"a", "b"};
    // Taken before the fault-free sweep, to show that this sweep sets no colour.
    const int colourWrites = box6.colourWrites;
    sweep();
    EXPECT_EQ(box6.text(), u""_s);
    EXPECT_EQ(box6.colour, platform::kRed);
    EXPECT_EQ(box6.colourWrites, colourWrites);

    // Only the single check shows the all-clear.
    single();
    EXPECT_EQ(box6.text(), u"所有主机正常"_s);
    EXPECT_EQ(box6.colour, platform::kGreen);

    echo->up = {};
    // With no host answering, the list is red again, because green differs from red.
    single();
    EXPECT_EQ(box6.text(), u"a\r\nb"_s);
    EXPECT_EQ(box6.colour, platform::kRed);
}

TEST_F(SweepTest, EmptyListChecksNothingAndSingleCheckIsAllClear) {
    // "old" proves the all-clear replaced the text even though the service was never called.
    box6.m_text = u"old"_s;
    single();
    EXPECT_EQ(echo->calls, 0);
    EXPECT_EQ(box6.text(), u"所有主机正常"_s);
    EXPECT_EQ(box6.colour, platform::kGreen);
}

TEST_F(SweepTest, ThePreviousListStaysOnScreenWhileTheHostsAreChecked) {
    box6.m_text = u"127.0.0.9"_s;
    box1.m_text = u"127.0.0.1\r\n127.0.0.2"_s;
    echo->up = {"127.0.0.1", "127.0.0.2"};
    QString shownDuringCheck = u"(not checked)"_s;
    // The hook reads the list while checkHosts runs; show() writes only after HostSweep has
    // returned, so the previous text is still there.
    echo->during = [&] { shownDuringCheck = box6.text(); };
    sweep();
    EXPECT_EQ(shownDuringCheck, u"127.0.0.9"_s);
    EXPECT_EQ(box6.text(), u""_s);
}

TEST_F(SweepTest, LongFaultListIsWrittenOnce) {
    QString list;
    for (int i = 0; i < 10000; ++i)
        list += u"127.0."_s + QString::number(i / 256) + u"."_s + QString::number(i % 256) + u"\r\n"_s;
    box1.m_text = list;
    sweep();
    EXPECT_EQ(box6.writes, 1); // the whole list at once
    EXPECT_EQ(box6.colourWrites, 1);
    // chop removes the final CRLF: the fault list has no break after its last line.
    list.chop(2);
    EXPECT_EQ(box6.text(), list);
}

TEST_F(SweepTest, NoEchoServiceIsToldOncePerRun) {
    echo->service = sweep::EchoService::None;
    box1.m_text = u"a\r\nb"_s;
    echo->up = {"a", "b"};
    // tellNoService is set only the first time, so the message appears once. Both runs count as
    // failures, which is why the notes say 2 in a row.
    single();
    sweep();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], platform::echo::noServiceMessage());
    EXPECT_EQ(box6.text(), u"a\r\nb"_s);
    EXPECT_EQ(box6.colour, platform::kRed);
    const QString noService = u"本机没有可用的回显服务"_s;
    EXPECT_EQ(box6.notes, (std::vector<QString>{note(noService, 2), note(noService, 2)}));
}

TEST_F(SweepTest, RangesAreProbedInPlaceAndTheirSilentAddressesListed) {
    box1.m_text = u"a\r\n127.0.0.0/30\r\nx\r\n 127.0.0.5-7 \r\n127.0.0.5-3\r\n127.0.0.0/8\r\n127.0.0.9/32\r\n"_s
                  u"127.0.0.9\r\n127.0.0.254-127.0.1.1"_s;
    echo->up = {"a", "127.0.0.2", "127.0.0.6", "127.0.1.0"};
    sweep();
    EXPECT_EQ(echo->calls, 1);
    EXPECT_EQ(echo->lastHosts, (std::vector<QByteArray>{"a", "127.0.0.1", "127.0.0.2", "x", "127.0.0.5", "127.0.0.6",
                                                        "127.0.0.7", "127.0.0.9", "127.0.0.9", "127.0.0.254",
                                                        "127.0.0.255", "127.0.1.0", "127.0.1.1"}));
    EXPECT_EQ(box6.text(), u"127.0.0.1\r\nx\r\n127.0.0.5\r\n127.0.0.7\r\n127.0.0.5-3\r\n127.0.0.0/8\r\n127.0.0.9\r\n"_s
                           u"127.0.0.9\r\n127.0.0.254\r\n127.0.0.255\r\n127.0.1.1"_s);
    // Lines that are no host have no state: their note is the reason alone.
    const QString silent = note(u"1000 毫秒内无回应"_s);
    EXPECT_EQ(box6.notes,
              (std::vector<QString>{silent, silent, silent, silent, u"不是地址、名称或范围"_s,
                                    u"范围过大（超过 65536 个地址）"_s, silent, silent, silent, silent, silent}));
    EXPECT_EQ(box6.colour, platform::kRed);
}

TEST_F(SweepTest, ListOfOnlyBadRangesSendsNothing) {
    box1.m_text = u"127.0.0.5-3\r\n127.0.0.0/33"_s;
    // Even with no echo service, nothing is sent, so no no-service message is shown.
    echo->service = sweep::EchoService::None;
    single();
    EXPECT_EQ(echo->calls, 0);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(box6.text(), u"127.0.0.5-3\r\n127.0.0.0/33"_s);
    EXPECT_EQ(box6.notes.size(), 2u);
}

// Builds an IcmpError verdict with its type, code and the address that reported it.
Verdict icmpError(quint8 type, quint8 code, QByteArray from) {
    Verdict v;
    v.outcome = Outcome::IcmpError;
    v.icmpType = type;
    v.icmpCode = code;
    v.from = from;
    return v;
}

// Builds a verdict with just an outcome, plus an errno for SendFailed.
Verdict outcome(Outcome o, int error = 0) {
    Verdict v;
    v.outcome = o;
    v.error = error;
    return v;
}

// Each verdict becomes its note text. A code or type the note text does not name appears as its
// number (code 99, type 42), and so does an errno it does not name (4095).
TEST_F(SweepTest, EveryFaultLineHasItsReason) {
    struct ReasonCase {
        QByteArray host;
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
    QString list;
    QString faults;
    std::vector<QString> reasons;
    for (const auto& c : cases) {
        echo->why[c.host] = c.verdict;
        // The hosts are joined by CRLF with no trailing break, so the list equals the expected
        // fault text.
        list += (list.isEmpty() ? u""_s : u"\r\n"_s) + QString::fromLatin1(c.host);
        // Each host fails here for the first time, so every note carries a count of 1.
        reasons.push_back(note(QString::fromUtf8(reinterpret_cast<const char*>(c.reason))));
    }
    // The answering "up" line at the end must drop out of the list while the others keep their
    // order.
    box1.m_text = list + u"\r\nup"_s;
    echo->up = {"up"};
    sweep();
    EXPECT_EQ(box6.text(), list);
    ASSERT_EQ(box6.notes.size(), reasons.size());
    for (size_t i = 0; i < reasons.size(); ++i)
        EXPECT_EQ(box6.notes[i].toStdString(), reasons[i].toStdString()) << cases[i].host.constData();
}

TEST_F(SweepTest, NotesFollowTheirLinesAndEachSweepReplacesThem) {
    const QString silent = note(u"1000 毫秒内无回应"_s);
    echo->why["gone"] = outcome(Outcome::Unresolved);
    echo->up = {"a"};

    // Blank and comment lines have no line in the list, so no note either.
    box1.m_text = u"\r\nx\r\n# c\r\na\r\n\r\ngone"_s;
    sweep();
    EXPECT_EQ(box6.text(), u"x\r\ngone"_s);
    // The notes follow the listed lines only, so the blank and comment lines shift nothing.
    EXPECT_EQ(box6.notes, (std::vector<QString>{silent, note(u"名称无法解析"_s)}));

    box1.m_text = u"a\r\ny"_s;
    sweep();
    // The second sweep replaces both old notes with y's single one.
    EXPECT_EQ(box6.notes, (std::vector<QString>{silent}));

    // No faults, the all-clear and an empty list leave no notes behind.
    box1.m_text = u"a"_s;
    sweep();
    EXPECT_TRUE(box6.notes.empty());
    box1.m_text = u"y"_s;
    sweep();
    // y fails in the sweep and then in the single check, so its count carries over to 2.
    single();
    EXPECT_EQ(box6.notes, (std::vector<QString>{note(u"1000 毫秒内无回应"_s, 2)}));
    box1.m_text = u"a"_s;
    single();
    EXPECT_EQ(box6.text(), u"所有主机正常"_s);
    EXPECT_TRUE(box6.notes.empty());
    box1.m_text = u"y"_s;
    sweep();
    box1.m_text = u""_s;
    // An empty list leaves neither notes nor stored faults.
    sweep();
    EXPECT_TRUE(box6.notes.empty());
    EXPECT_TRUE(sweeper->faults().empty());
}

} // namespace
