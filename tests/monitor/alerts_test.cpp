// The hosts' states across checks, through the sweep over address lists given
// as values, a fake echo service and a hand-driven clock; and what is said about them:
// the notes of both lists, the desktop notices and the event log's lines.
// Local times are those of TZ=CST-8 (set by ctest).

#include "base/utf8.h"
#include "monitor/alerts.h"
#include "monitor/host_sweep.h"
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <ctime>
#include <map>
#include <set>
#include <string>

namespace {

using platform::codepage::gbk;
using sweep::Outcome;

using base::u;

// 2026-12-13 14:03:05 in the test's zone.
constexpr qint64 kStartWallMs = 1797141785000;
// Each Rig::check adds this to steadyMs after its sweep, so check n (from 1) runs at steady
// (n−1)·4000 ms. A host first silent on check 1 that answers on check 4 is reported "up a 12000",
// which is 12000 − 0.
constexpr qint64 kCheckEveryMs = 4000;

// Every host answers with its round trip, except those silent for this check.
class FakeEcho final : public sweep::EchoChecker {
public:
    // Gives one verdict per host text, in the order list.texts() returns them, so verdicts line up
    // with the list's expanded hosts. A host in `silent` gets NoReply with rtt −1; every other
    // host gets Answered with the current rttUs.
    sweep::EchoResult checkHosts(const sweep::HostList& list, int timeoutMs) override {
        const std::vector<QByteArray> hosts = list.texts();
        (void)timeoutMs;
        sweep::EchoResult r;
        r.service = sweep::EchoService::Ping;
        for (const QByteArray& h : hosts) {
            auto& v = r.verdicts.emplace_back();
            // This matches the exact bytes the sweeper passes, so a silent set must name a host as
            // list.texts() yields it. For that reason the printer test below puts the code-page
            // bytes in its set.
            v.outcome = silent.count(h) ? Outcome::NoReply : Outcome::Answered;
            v.rttUs = v.outcome == Outcome::Answered ? rttUs : -1;
        }
        return r;
    }
    // Each Rig::check replaces this set whole, so a host stays silent only for the checks that
    // name it again.
    std::set<QByteArray> silent;
    // Microseconds given to every answering host. Tests change it between checks to see which
    // reply a host keeps: 1234 for a fresh answer, 300 for one from before an outage.
    qint32 rttUs = 300;
};

// Checks on a clock that moves kCheckEveryMs per check.
struct Rig {
    // The raw pointer to the fake is taken before ownership moves into the Sweeper, so tests can
    // still set silent and rttUs. It is valid while sweeper lives.
    Rig() {
        auto fake = std::make_unique<FakeEcho>();
        echo = fake.get();
        sweeper = std::make_unique<monitor::Sweeper>(std::move(fake), [this] {
            // The clock reads steadyMs through `this` at each call. Wall time stays kStartWallMs
            // ahead of steady time, so both move together and a failure at steady 4000 shows as
            // 14:03:09.
            return monitor::CheckTime{steadyMs, kStartWallMs + steadyMs};
        });
    }
    // One check; the events it raised, as "down HOST REASON" and "up HOST MS".
    std::vector<std::string> check(const char* list, std::set<QByteArray> silent, bool single = false) {
        // The list is kept in w.list because addressNote later reads that same text, not a copy
        // taken by the sweeper.
        w.list = QString::fromUtf8(list);
        echo->silent = std::move(silent);
        // true runs the 按钮2 path (singleCheck), false runs a tick (HostSweep). Both update host
        // states.
        single ? sweeper->singleCheck(w.list) : sweeper->HostSweep(w.list);
        // The clock moves only after the sweep, so the check just made saw the old time and the
        // next one sees 4000 ms more.
        steadyMs += kCheckEveryMs;
        std::vector<std::string> out;
        // The events are taken after every check, so each returned vector holds only what this
        // check raised, which is what the per-step expectations assume.
        for (const monitor::HostEvent& e : sweeper->takeEvents())
            out.push_back(describe(e));
        return out;
    }
    // Flattens an event to one string so a failed EXPECT_EQ shows readable differences. " (quiet)"
    // marks changes raised while a host is unstable.
    static std::string describe(const monitor::HostEvent& e) {
        using Kind = monitor::HostEvent::Kind;
        const std::string host = e.shown.toStdString();
        const std::string quiet = e.quiet ? " (quiet)" : "";
        switch (e.kind) {
        case Kind::Down:
            return "down " + host + " " + e.reason.toStdString() + quiet;
        case Kind::Up:
            return "up " + host + " " + std::to_string(e.downForMs) + quiet;
        case Kind::Unstable:
            return "unstable " + host + " " + std::to_string(e.changes);
        case Kind::SteadyDown:
            return "steady down " + host;
        case Kind::SteadyUp:
            return "steady up " + host;
        }
        // A kind outside the listed ones yields an empty string.
        return {};
    }
    // This reads w.list as it is now, so a test can change w.list without a check to see how
    // results follow their lines.
    QString addressNote(int line) const { return sweeper->addressNote(w.list, line); }

    // The notes of the fault list after the last check.
    std::vector<QString> notes() const {
        std::vector<QString> out;
        // Indices run from 0 to faultCount()−1. The order is whatever the sweeper gives, and the
        // expectations pin it.
        for (size_t i = 0; i < size_t(sweeper->faultCount()); ++i)
            out.push_back(sweeper->faultNote(i));
        return out;
    }

    // Holds the address list as the window would, for addressNote and for each check.
    struct {
        QString list; // the address list
    } w;
    // Non-owning; the Sweeper owns the fake.
    FakeEcho* echo;
    std::unique_ptr<monitor::Sweeper> sweeper;
    // Starting at 0 makes the first check's firstFailureSteadyMs exactly 0.
    qint64 steadyMs = 0;
};

using Events = std::vector<std::string>;
// The reason every silent host is expected to carry in a "down" event.
const std::string kSilent = "1000 毫秒内无回应";

struct Step {
    const char* list;
    std::set<QByteArray> silent;
    Events events;
    // When true, the step runs singleCheck rather than a tick.
    bool single = false; // 按钮2 instead of a tick: it counts the same
};

struct StateCase {
    const char* name;
    std::vector<Step> steps;
};

TEST(HostStates, Rules) {
    // Each step is one check on a fresh clock. In "the fourth change on the 20th check counts", a
    // changes on checks 2, 3, 20 and 21: 15 quiet checks (4 to 18), then silent on 19 and 20. The
    // span from check 2 through 21 is 20 checks, so the fourth change makes a unstable. In the
    // next case there is one more quiet step, the span becomes 21 checks, and "up a 8000" stays
    // loud. In the long unstable case, "up a 44000" is 68000 (check 18) minus 24000 (check 7).
    const StateCase cases[] = {
        {"one miss at a time raises nothing",
         {{"a\r\nb", {"a"}, {}}, {"a\r\nb", {}, {}}, {"a\r\nb", {"a"}, {}}, {"a\r\nb", {"b"}, {}}, {"a\r\nb", {}, {}}}},
        {"confirmed on the second failure in a row, once",
         {{"a\r\nb", {"a"}, {}}, {"a\r\nb", {"a"}, {"down a " + kSilent}}, {"a\r\nb", {"a"}, {}}}},
        {"recovery with the length from the first failure",
         {{"a", {"a"}, {}},
          {"a", {"a"}, {"down a " + kSilent}},
          {"a", {"a"}, {}},
          {"a", {}, {"up a 12000"}},
          {"a", {}, {}}}},
        {"single checks count as ticks do",
         {{"a", {"a"}, {}, true}, {"a", {"a"}, {"down a " + kSilent}}, {"a", {}, {"up a 8000"}, true}}},
        {"hosts going down in one check are one batch",
         {{"a\r\nb\r\nc", {"a", "c"}, {}},
          {"a\r\nb\r\nc", {"a", "b", "c"}, {"down a " + kSilent, "down c " + kSilent}},
          {"a\r\nb\r\nc", {"b"}, {"up a 8000", "down b " + kSilent, "up c 8000"}}}},
        {"a line edited away raises nothing and comes back afresh",
         {{"a\r\nb", {"a"}, {}},
          {"a\r\nb", {"a"}, {"down a " + kSilent}},
          {"b", {}, {}},
          {"a\r\nb", {"a"}, {}},
          {"a\r\nb", {"a"}, {"down a " + kSilent}}}},
        {"a line keeps its state where it moves to",
         {{"a\r\nb", {"a"}, {}}, {"c\r\nb\r\na", {"a"}, {"down a " + kSilent}}, {"a", {}, {"up a 8000"}}}},
        {"a line typed twice is two hosts",
         {{"a\r\na", {"a"}, {}},
          {"a\r\na", {"a"}, {"down a " + kSilent, "down a " + kSilent}},
          {"a", {}, {"up a 8000"}}}},
        {"each address of a range is a host of its own",
         {{"127.0.0.1-3", {"127.0.0.2"}, {}},
          {"127.0.0.1-3", {"127.0.0.2", "127.0.0.3"}, {"down 127.0.0.2 " + kSilent}},
          {"127.0.0.1-3", {"127.0.0.3"}, {"up 127.0.0.2 8000", "down 127.0.0.3 " + kSilent}}}},
        {"a range edited is a new line",
         {{"127.0.0.1-2", {"127.0.0.1"}, {}},
          {"127.0.0.1-3", {"127.0.0.1"}, {}},
          {"127.0.0.1-3", {"127.0.0.1"}, {"down 127.0.0.1 " + kSilent}}}},
        {"a line that names no host has no state",
         {{"127.0.0.5-3", {}, {}}, {"127.0.0.5-3", {}, {}}, {"127.0.0.5-3", {}, {}}}},
        {"an emptied list drops every state without a word",
         {{"a", {"a"}, {}}, {"a", {"a"}, {"down a " + kSilent}}, {"", {}, {}}, {"a", {}, {}}}},
        // One check in three lost in pairs: the fourth change within 20
        // checks makes it unstable, its changes quiet from then on; steady
        // again on the 10th check in one state (the changing one the first),
        // and unstable again at its next change while the old ones are
        // still within its last 20 checks.
        {"four changes within 20 checks make a host unstable until it keeps one state for 10 checks",
         {{"a", {"a"}, {}},
          {"a", {"a"}, {"down a " + kSilent}},
          {"a", {}, {"up a 8000"}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {"down a " + kSilent}},
          {"a", {}, {"unstable a 4", "up a 8000 (quiet)"}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {"down a " + kSilent + " (quiet)"}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {"steady down a"}},
          {"a", {}, {"unstable a 6", "up a 44000 (quiet)"}}}},
        {"the fourth change on the 20th check counts",
         {{"a", {"a"}, {}},
          {"a", {"a"}, {"down a " + kSilent}},
          {"a", {}, {"up a 8000"}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {"down a " + kSilent}},
          {"a", {}, {"unstable a 4", "up a 8000 (quiet)"}}}},
        {"the fourth change on the 21st check does not",
         {{"a", {"a"}, {}},
          {"a", {"a"}, {"down a " + kSilent}},
          {"a", {}, {"up a 8000"}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {"down a " + kSilent}},
          {"a", {}, {"up a 8000"}}}},
    };
    // A new Rig per case, so no host state or clock carries over between cases.
    for (const StateCase& c : cases) {
        Rig rig;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // Steps are reported from 1, to match the check numbers used in the case names and
            // comments.
            EXPECT_EQ(rig.check(s.list, s.silent, s.single), s.events) << c.name << ", check " << i + 1;
        }
    }
}

TEST(HostStates, WhatEachHostHoldsAfterACheck) {
    Rig rig;
    rig.check("a\r\n127.0.0.1-4\r\nb", {"a", "127.0.0.2"});
    rig.check("a\r\n127.0.0.1-4\r\nb", {"a", "127.0.0.2", "127.0.0.3"});
    rig.echo->rttUs = 1234;
    // Only the replies of this third check carry 1234 µs; earlier replies were 300.
    rig.check("a\r\n127.0.0.1-4\r\nb", {"a", "127.0.0.3"});
    const monitor::HostStates& states = rig.sweeper->states();

    const auto a = states.hostsOf(u"a", 0);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].down);
    // Three silent checks in a row, and the first was at steady 0.
    EXPECT_EQ(a[0].failures, 3);
    EXPECT_EQ(a[0].firstFailureSteadyMs, 0);
    EXPECT_EQ(a[0].firstFailureWallMs, kStartWallMs);
    EXPECT_EQ(a[0].rttUs, -1); // never answered
    EXPECT_EQ(states.reason(a[0]), u(u8"1000 毫秒内无回应"));

    const auto range = states.hostsOf(u"127.0.0.1-4", 0);
    ASSERT_EQ(range.size(), 4u);
    EXPECT_EQ(range[0].failures, 0);
    EXPECT_EQ(range[0].rttUs, 1234);
    EXPECT_FALSE(range[1].down); // answered again
    EXPECT_EQ(range[1].failures, 0);
    EXPECT_TRUE(range[2].down);
    EXPECT_EQ(range[2].failures, 2);
    // First silent on check 2, which ran at steady 4000.
    EXPECT_EQ(range[2].firstFailureSteadyMs, kCheckEveryMs);
    // A failure keeps the last good rtt rather than clearing it.
    EXPECT_EQ(range[2].rttUs, 300); // the last reply's, from before the outage
    EXPECT_EQ(states.downCount(), 2);
    EXPECT_TRUE(states.hostsOf(u"a", 1).empty());
    EXPECT_TRUE(states.hostsOf(u"c", 0).empty());
    // 1 + 4 + 1 hosts.
    EXPECT_EQ(states.hostCount(), 6u);
}

// The notes of the fault list carry since when and how many checks in a row;
// the address list says each line's last result.
TEST(HostStates, NotesOfBothLists) {
    Rig rig;
    rig.check("a\r\n127.0.0.1-3\r\nb\r\nb\r\n127.0.0.5-3", {"a", "127.0.0.2"});
    rig.check("a\r\n127.0.0.1-3\r\nb\r\nb\r\n127.0.0.5-3", {"a", "127.0.0.2", "127.0.0.3", "b"});
    const QString silent = u(u8"1000 毫秒内无回应");
    EXPECT_EQ(rig.notes(),
              (std::vector<QString>{
                  silent + u(u8" · 自 14:03:05 起，连续 2 次"), silent + u(u8" · 自 14:03:05 起，连续 2 次"),
                  silent + u(u8" · 自 14:03:09 起，连续 1 次"), silent + u(u8" · 自 14:03:09 起，连续 1 次"),
                  silent + u(u8" · 自 14:03:09 起，连续 1 次"), u(u8"不是地址、名称或范围")}));

    EXPECT_EQ(rig.addressNote(0), silent + u(u8" · 自 14:03:05 起，连续 2 次"));
    EXPECT_EQ(rig.addressNote(1), u(u8"3 个地址中 1 个正常，2 个故障"));
    // The backwards range has no result to report.
    EXPECT_EQ(rig.addressNote(4), QString()); // names no host

    // "b" twice: each line its own host.
    rig.echo->rttUs = 2345;
    rig.check("a\r\n127.0.0.1-3\r\nb\r\nb", {"a", "b"});
    // b failed on checks 2 and 3, so the count reads 2 and the note keeps its 14:03:09 start.
    EXPECT_EQ(rig.addressNote(2), u(u8"1000 毫秒内无回应 · 自 14:03:09 起，连续 2 次"));
    EXPECT_EQ(rig.addressNote(3), u(u8"1000 毫秒内无回应 · 自 14:03:09 起，连续 2 次"));
    EXPECT_EQ(rig.addressNote(1), u(u8"3 个地址中 3 个正常，0 个故障"));
    rig.check("a\r\n127.0.0.1-3\r\nb\r\nb", {"a"});
    // 2345 µs shows as 2.3 ms.
    EXPECT_EQ(rig.addressNote(2), u(u8"正常，往返 2.3 毫秒"));
    rig.echo->rttUs = 99;
    rig.check("b", {});
    // 99 µs is under 0.1 ms and gets the "under" wording.
    EXPECT_EQ(rig.addressNote(0), u(u8"正常，往返不到 0.1 毫秒"));
    // A line typed since the last check has no result yet; a line keeps
    // its own wherever it has moved.
    rig.w.list = QStringLiteral("c\r\nb");
    // c was typed after the last check and has no result yet.
    EXPECT_EQ(rig.addressNote(0), QString());
    EXPECT_EQ(rig.addressNote(1), u(u8"正常，往返不到 0.1 毫秒"));
}

// A Down event at steady 0 and wall kStartWallMs, with no downtime.
monitor::HostEvent down(const char8_t* host, const char8_t* reason) {
    monitor::HostEvent e{monitor::HostEvent::Kind::Down, u(host), u(reason), 0, {0, kStartWallMs}};
    return e;
}

// An Up event stamped at the same start time, with the given downtime in ms.
monitor::HostEvent up(const char8_t* host, qint64 downForMs) {
    return {monitor::HostEvent::Kind::Up, u(host), {}, downForMs, {0, kStartWallMs}};
}

// What the desktop is told, check by check, through the sweep on the rig's clock.
struct AnnouncerRig : Rig {
    // One check; the steps for the desktop, each "show[slot] summary | body" or "close[slot]".
    std::vector<std::string> step(const char* list, std::set<QByteArray> silent, bool single = false) {
        // Runs the sweep and keeps its events for the announcer, which sees them below together
        // with the current down set.
        check(list, std::move(silent), single);
        std::vector<std::string> out;
        const auto& states = sweeper->states();
        // A tick passes true and a single check passes false. The cases show that a single check
        // announces nothing until the next tick.
        for (const auto& s : announcer.afterCheck(
                 events, sweeper->downHosts(), states.hostCount(), *states.lastCheck(), !single,
                 [this](const monitor::DownHost& d) { return sweeper->shownOf(d); }, sweeper->downRevision())) {
            // In these cases outage notices use slot 1 and recovery or instability notices use
            // slot 0.
            const std::string slot = "[" + std::to_string(s.notice.slot) + "]";
            if (s.close) {
                out.push_back("close" + slot);
                continue;
            }
            // A critical notice gets " !" so urgency is part of each expected string.
            std::string urgency = s.notice.urgency == platform::Urgency::Critical ? " !" : "";
            out.push_back("show" + slot + urgency + " " + s.notice.summary.toStdString() + " | " +
                          s.notice.body.toStdString());
        }
        return out;
    }
    // This shadows Rig::check. It stores the events instead of describing them and returns nothing
    // useful.
    std::vector<std::string> check(const char* list, std::set<QByteArray> silent, bool single) {
        // Cleared first, so events from an earlier check never reach afterCheck twice.
        events.clear();
        w.list = QString::fromUtf8(list);
        echo->silent = std::move(silent);
        single ? sweeper->singleCheck(w.list) : sweeper->HostSweep(w.list);
        steadyMs += kCheckEveryMs;
        events = sweeper->takeEvents();
        return {};
    }
    std::vector<monitor::HostEvent> events;
    monitor::Announcer announcer;
};

using Steps = std::vector<std::string>;
// The reason text that follows each host in outage notice bodies.
const std::string kDown = "1000 毫秒内无回应";

struct AnnounceStep {
    const char* list;
    std::set<QByteArray> silent;
    Steps steps;
    bool single = false;
};

struct AnnounceCase {
    const char* name;
    std::vector<AnnounceStep> checks;
};

// Recovery lengths come from the rig's clock. In the first case, a is silent from check 1 (steady
// 0) and answers on check 6 (20000), so 20 s. b is silent from check 4 (12000) and answers on
// check 7 (24000), so 12 s. In the network cases, all three are silent from check 1 and answer on
// check 4, so 12 s; where they answer on check 3, it is 8 s.
TEST(Announcer, Rules) {
    const char* abc = "a\r\nb\r\nc";
    const std::string none;
    const AnnounceCase cases[] = {
        {"one outage notice, replaced in place while the set changes, closed when the last host is back",
         {{abc, {"a"}, {}},
          {abc, {"a"}, {"show[1] ! 1 台主机故障 | a：" + kDown}},
          {abc, {"a"}, {}},
          {abc, {"a", "b"}, {}},
          // the newest outage first
          {abc, {"a", "b"}, {"show[1] ! 2 台主机故障 | b：" + kDown + "\na：" + kDown}},
          {abc, {"b"}, {"show[1] ! 1 台主机故障 | b：" + kDown, "show[0] 主机恢复 | a：故障持续 20 秒"}},
          {abc, {}, {"close[1]", "show[0] 主机恢复 | b：故障持续 12 秒"}},
          {abc, {}, {}}}},
        {"recoveries of one check share one notice",
         {{abc, {"a", "b"}, {}},
          {abc, {"a", "b"}, {"show[1] ! 2 台主机故障 | a：" + kDown + "\nb：" + kDown}},
          {abc, {}, {"close[1]", "show[0] 主机恢复 | a：故障持续 8 秒\nb：故障持续 8 秒"}}}},
        {"a single check announces nothing; the next tick announces what it found",
         {{abc, {"a"}, {}, true},
          {abc, {"a"}, {}, true},
          {abc, {"a"}, {"show[1] ! 1 台主机故障 | a：" + kDown}},
          {abc, {}, {}, true},
          {abc, {}, {"close[1]", "show[0] 主机恢复 | a：故障持续 12 秒"}}}},
        {"a host down and back between two ticks is never announced",
         {{abc, {}, {}}, {abc, {"a"}, {}, true}, {abc, {"a"}, {}, true}, {abc, {}, {}, true}, {abc, {}, {}}}},
        {"a host edited away leaves the notice without a recovery",
         {{abc, {"a", "b"}, {}},
          {abc, {"a", "b"}, {"show[1] ! 2 台主机故障 | a：" + kDown + "\nb：" + kDown}},
          {"b\r\nc", {"a", "b"}, {"show[1] ! 1 台主机故障 | b：" + kDown}},
          {"c", {}, {"close[1]"}}}},
        // One check in three lost in pairs.
        {"an unstable host is announced once, then not until it keeps one state for 10 checks",
         {{"a", {"a"}, {}},
          {"a", {"a"}, {"show[1] ! 1 台主机故障 | a：" + kDown}},
          {"a", {}, {"close[1]", "show[0] 主机恢复 | a：故障持续 8 秒"}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {"show[1] ! 1 台主机故障 | a：" + kDown}},
          {"a", {}, {"close[1]", "show[0] 主机不稳定 | a：最近 20 次检测中变化 4 次"}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {}},
          {"a", {}, {}},
          {"a", {"a"}, {}},
          {"a", {"a"}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          {"a", {}, {}},
          // steady up on the 10th check since it came back: from its outages' start to its last return
          {"a", {}, {"show[0] 主机恢复 | a：故障持续 32 秒"}},
          {"a", {}, {}}}},
        {"an unstable host that stays down joins the outage notice once steady",
         {{"a\r\nb", {"a"}, {}},
          {"a\r\nb", {"a"}, {"show[1] ! 1 台主机故障 | a：" + kDown}},
          {"a\r\nb", {}, {"close[1]", "show[0] 主机恢复 | a：故障持续 8 秒"}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {"show[1] ! 2 台主机故障 | a：" + kDown + "\nb：" + kDown}},
          {"a\r\nb",
           {"b"},
           {"show[1] ! 1 台主机故障 | b：" + kDown, "show[0] 主机不稳定 | a：最近 20 次检测中变化 4 次"}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {}},
          // steady down on the 10th check since it went down again
          {"a\r\nb", {"a", "b"}, {"show[1] ! 2 台主机故障 | a：" + kDown + "\nb：" + kDown}}}},
        {"a whole list of three silent in one check is this computer's network",
         {{abc, {"a", "b", "c"}, {}},
          {abc, {"a", "b", "c"}, {"show[1] ! 全部 3 台主机无回应 | 可能是本机网络中断\n自 14:03:05 起"}},
          {abc, {"a", "b", "c"}, {}},
          {abc, {}, {"close[1]", "show[0] 网络已恢复 | 本机网络中断了 12 秒（自 14:03:05 起）"}}}},
        {"hosts still down when the network is back are outages of their own",
         {{abc, {"a", "b", "c"}, {}},
          {abc, {"a", "b", "c"}, {"show[1] ! 全部 3 台主机无回应 | 可能是本机网络中断\n自 14:03:05 起"}},
          {abc,
           {"c"},
           {"show[1] ! 1 台主机故障 | c：" + kDown, "show[0] 网络已恢复 | 本机网络中断了 8 秒（自 14:03:05 起）"}},
          {abc, {}, {"close[1]", "show[0] 主机恢复 | c：故障持续 12 秒"}}}},
        {"a list of two, or hosts confirmed in different checks, are outages of their own",
         {{"a\r\nb", {"a", "b"}, {}},
          {"a\r\nb", {"a", "b"}, {"show[1] ! 2 台主机故障 | a：" + kDown + "\nb：" + kDown}},
          {abc, {"a", "b", "c"}, {}},
          {abc, {"a", "b", "c"}, {"show[1] ! 3 台主机故障 | c：" + kDown + "\na：" + kDown + "\nb：" + kDown}}}},
    };
    // A fresh rig per case, so the announcer's slots and remembered outages start empty.
    for (const AnnounceCase& c : cases) {
        AnnouncerRig rig;
        for (size_t i = 0; i < c.checks.size(); ++i) {
            const AnnounceStep& s = c.checks[i];
            EXPECT_EQ(rig.step(s.list, s.silent, s.single), s.steps) << c.name << ", check " << i + 1;
        }
    }
}

// While it is unstable, its fault note says so.
TEST(Announcer, AnUnstableHostsFaultNoteSaysSo) {
    AnnouncerRig rig;
    // a goes down on check 2, up on 3, down on 5 and up on 6, which makes it unstable. Its failure
    // on check 7 began at 14:03:05 + 24 s = 14:03:29, one failure in a row.
    for (const bool silent : {true, true, false, true, true, false, true})
        rig.step("a", silent ? std::set<QByteArray>{"a"} : std::set<QByteArray>{});
    // a is the only host, so there is only one note.
    ASSERT_EQ(rig.notes().size(), 1u);
    EXPECT_EQ(rig.notes()[0], u(u8"1000 毫秒内无回应 · 自 14:03:29 起，连续 1 次 · 不稳定"));
}

TEST(Announcer, NoticesNameTenHostsThenCountTheRest) {
    AnnouncerRig rig;
    // The "ok" line answers, so the twelve silent hosts are not the whole list and get the
    // ordinary outage notice, not the network one.
    const char* list = "127.0.0.1-12 机房\r\nok";
    std::set<QByteArray> silent;
    for (int i = 1; i <= 12; ++i)
        silent.insert("127.0.0." + QByteArray::number(i));
    // The first silent check only counts a failure; the second confirms all twelve at once.
    rig.step(list, silent);
    const Steps steps = rig.step(list, silent);
    ASSERT_EQ(steps.size(), 1u);
    QStringList lines;
    // The first ten hosts are named in order, and the other 12 − 10 = 2 are only counted.
    for (int i = 1; i <= 10; ++i)
        lines << QStringLiteral("127.0.0.%1 机房").arg(i) + u(u8"：1000 毫秒内无回应");
    lines << u(u8"还有 2 台");
    EXPECT_EQ(QString::fromStdString(steps[0]), u(u8"show[1] ! 12 台主机故障 | ") + lines.join(QLatin1Char('\n')));
    // The operator's text stays on its line: a tab typed into the list is a blank here.
    AnnouncerRig tab;
    // The silent host as the echo service is given it: in the code page.
    const char* printer = "打印机\t2楼";
    tab.step(printer, {gbk(u8"打印机")});
    tab.step(printer, {gbk(u8"打印机")});
    // Silent on checks 1 and 2, answering on check 3 at steady 8000, so the notice says 8 s.
    EXPECT_EQ(tab.step(printer, {}), (Steps{"close[1]", "show[0] 主机恢复 | 打印机 2楼：故障持续 8 秒"}));
}

TEST(Alerts, AnOutageFromAnotherDayNamesTheDay) {
    monitor::HostState s;
    // The count appears in the note just as it is stored.
    s.failures = 1200;
    s.firstFailureWallMs = kStartWallMs - 86400000 + 3600000; // yesterday, 15:03:05
    // "Now" is the test's start day, so a start on the day before gets its date shown.
    const monitor::CheckTime now{0, kStartWallMs};
    EXPECT_EQ(monitor::faultNote(u(u8"名称无法解析"), s, now),
              u(u8"名称无法解析 · 自 12月12日 15:03:05 起，连续 1200 次"));
    s.firstFailureWallMs = kStartWallMs - 14 * 3600000; // today, 00:03:05
    EXPECT_EQ(monitor::faultNote(u(u8"名称无法解析"), s, now), u(u8"名称无法解析 · 自 00:03:05 起，连续 1200 次"));
}

TEST(Alerts, Durations) {
    // Values are cut down to whole seconds, and negatives read as 0 s. Above a minute, an hour and
    // a day only the two largest units show. For example, 90061000 ms is 1 d 1 h 1 min 1 s and
    // reads "1 天 1 小时".
    const std::pair<qint64, const char8_t*> cases[] = {
        {-5, u8"0 秒"},
        {999, u8"0 秒"},
        {59999, u8"59 秒"},
        {60000, u8"1 分 0 秒"},
        {3599999, u8"59 分 59 秒"},
        {3600000, u8"1 小时 0 分"},
        {86399999, u8"23 小时 59 分"},
        {90061000, u8"1 天 1 小时"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(monitor::durationText(ms), u(text)) << ms;
}

TEST(Alerts, EventLogLines) {
    // 4 s after the start, so its line reads 14:03:09.
    monitor::HostEvent later = down(u8"127.0.0.4", u8"1000 毫秒内无回应");
    later.at.wallMs += 4000;
    // 12999 ms is logged as whole seconds, 12. The tab and the CR in the printer's name turn into
    // blanks, so the line keeps exactly four tab-separated fields.
    EXPECT_EQ(monitor::eventLogLines(std::vector<monitor::HostEvent>{down(u8"127.0.0.3", u8"1000 毫秒内无回应"),
                                                                     up(u8"127.0.0.3", 12999),
                                                                     down(u8"打印机\t2楼\r", u8"名称无法解析"), later}),
              (QStringList{u(u8"2026-12-13T14:03:05+08:00\tdown\t127.0.0.3\t1000 毫秒内无回应"),
                           u(u8"2026-12-13T14:03:05+08:00\tup\t127.0.0.3\t12"),
                           // Four fields whatever was typed: control characters become blanks.
                           u(u8"2026-12-13T14:03:05+08:00\tdown\t打印机 2楼 \t名称无法解析"),
                           u(u8"2026-12-13T14:03:09+08:00\tdown\t127.0.0.4\t1000 毫秒内无回应")}));
    // Becoming unstable or steady again is no change of its own: no line.
    std::vector<monitor::HostEvent> others(3, up(u8"a", 0));
    others[0].kind = monitor::HostEvent::Kind::Unstable;
    others[1].kind = monitor::HostEvent::Kind::SteadyDown;
    others[2].kind = monitor::HostEvent::Kind::SteadyUp;
    // Only Down and Up events produce log lines.
    EXPECT_TRUE(monitor::eventLogLines(others).isEmpty());

    // West of Greenwich, and a zone off by half an hour.
    const QByteArray zone = qgetenv("TZ");
    // POSIX TZ NST+3:30 is UTC−3:30. 14:03:05+08:00 is 06:03:05 UTC, which is 02:33:05−03:30.
    qputenv("TZ", "NST+3:30");
    // tzset makes the C library take the new TZ before local time is worked out.
    tzset();
    // EXPECT rather than ASSERT, so the lines restoring the zone still run when this fails.
    EXPECT_EQ(monitor::eventLogLines(std::vector<monitor::HostEvent>{up(u8"a", 1000)}),
              QStringList{u(u8"2026-12-13T02:33:05-03:30\tup\ta\t1")});
    // Puts the zone back so later tests keep CST-8 local times.
    qputenv("TZ", zone);
    tzset();
}

} // namespace
