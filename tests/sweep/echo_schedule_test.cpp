// The schedule of one sweep, driven step by step with made-up times.

#include "sweep/echo_schedule.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace {

using sweep::IpAddress;
using sweep::Outcome;
using sweep::Schedule;

constexpr int64_t kMs = 1000000;
constexpr int64_t kTimeout = 1000 * kMs;

TEST(EchoSchedule, ASocketTakesNoMoreThanItsBufferHoldsUntilRequestsSettle) {
    // Two channels on one socket that holds 3 replies.
    Schedule s(8, std::vector<size_t>{4, 8}, {0, 0}, {3}, kTimeout);
    EXPECT_EQ(s.sendable(0), 3u);
    s.sent(0, 3, 0);
    EXPECT_EQ(s.sendable(0), 0u);
    EXPECT_EQ(s.sendable(1), 0u);
    s.replied(*s.position(0, 1), 5 * kMs); // read: its room is free again
    EXPECT_EQ(s.sendable(1), 1u);
    s.sent(1, 1, 10 * kMs);
    s.expire(kTimeout - 1);
    EXPECT_EQ(s.sendable(0), 0u);
    s.expire(kTimeout); // positions 0 and 2 passed their deadline
    EXPECT_EQ(s.sendable(0), 1u);
    EXPECT_EQ(s.sendable(1), 2u);
}

TEST(EchoSchedule, RepliesCountByTheirReceiveTimeAndOnlyOnce) {
    Schedule s(3, std::vector<size_t>{3}, {0}, {3}, kTimeout);
    s.sent(0, 3, 100 * kMs);
    s.replied(0, 100 * kMs + kTimeout);     // exactly at the deadline
    s.replied(1, 100 * kMs + kTimeout + 1); // just late
    s.icmpError(2, 3, 1, IpAddress::v4(0x0900007f));
    s.replied(2, 150 * kMs); // a reply after an error changes nothing
    EXPECT_EQ(s.verdict(0).outcome, Outcome::Answered);
    EXPECT_EQ(s.verdict(1).outcome, Outcome::NoReply);
    const auto e = s.verdict(2);
    EXPECT_EQ(e.outcome, Outcome::IcmpError);
    EXPECT_EQ(e.icmpType, 3);
    EXPECT_EQ(e.icmpCode, 1);
    EXPECT_EQ(e.from, "127.0.0.9");
    EXPECT_FALSE(s.position(0, 3).has_value());
}

TEST(EchoSchedule, RefusedSendsFailOnlyWhenNothingWentThroughForATimeout) {
    // Refusals all through a long sweep: as long as sends still go through,
    // nothing fails, however long ago the first refusal was.
    Schedule s(4, std::vector<size_t>{4}, {0}, {4}, kTimeout);
    s.refused(0, ENOBUFS);
    s.sent(0, 1, 600 * kMs);
    s.refused(700 * kMs, ENOBUFS);
    s.refused(kTimeout + 1, ENOBUFS); // a timeout after the first refusal, but one went through since
    EXPECT_EQ(s.unsent(), 3u);
    s.sent(0, 1, 1600 * kMs);
    s.refused(1700 * kMs, ENOBUFS);
    s.refused(1700 * kMs + kTimeout, ENOBUFS); // exactly a timeout: still waiting
    EXPECT_EQ(s.unsent(), 2u);
    s.refused(1700 * kMs + kTimeout + 1, ENOBUFS); // refused for longer than a timeout
    EXPECT_EQ(s.unsent(), 0u);
    EXPECT_EQ(s.verdict(1).outcome, Outcome::NoReply);
    EXPECT_EQ(s.verdict(2).outcome, Outcome::SendFailed);
    EXPECT_EQ(s.verdict(3).error, ENOBUFS);
    s.sendFailed(0, EPERM); // nothing left to fail
    s.expire(1600 * kMs + kTimeout);
    EXPECT_TRUE(s.done());
}

TEST(EchoSchedule, DoneOnceEveryRequestLeftAndSettledOrExpired) {
    Schedule s(2, std::vector<size_t>{1, 2}, {0, 1}, {1, 1}, kTimeout);
    EXPECT_FALSE(s.done());
    s.sent(0, 1, 0);
    s.sendFailed(1, EHOSTUNREACH);
    EXPECT_EQ(s.nextDeadline(), kTimeout);
    s.expire(kTimeout - 1);
    EXPECT_FALSE(s.done());
    s.expire(kTimeout);
    EXPECT_TRUE(s.done());
    EXPECT_FALSE(s.nextDeadline().has_value());
    EXPECT_EQ(s.verdict(1).error, EHOSTUNREACH);
}

TEST(EchoSchedule, ChannelsOfTheirOwnSizesNumberTheirRequestsFromZero) {
    // Three IPv4 requests on one socket, none on a second, two IPv6 ones on a third.
    Schedule s(5, std::vector<size_t>{3, 3, 5}, {0, 1, 2}, {8, 8, 8}, kTimeout);
    ASSERT_EQ(s.channels(), 3u);
    EXPECT_EQ(s.sendable(0), 3u);
    EXPECT_EQ(s.sendable(1), 0u);
    EXPECT_EQ(s.sendable(2), 2u);
    EXPECT_EQ(s.nextOf(2), 3u);
    EXPECT_EQ(s.channelOf(2), 0u);
    EXPECT_EQ(s.channelOf(3), 2u);
    EXPECT_EQ(s.seqOf(3), 0u);
    EXPECT_EQ(s.seqOf(4), 1u);
    s.sent(2, 2, 0);
    EXPECT_EQ(s.position(2, 1), std::optional<size_t>(4));
    EXPECT_FALSE(s.position(2, 2).has_value());
    EXPECT_FALSE(s.position(1, 0).has_value());
    EXPECT_FALSE(s.position(0, 0).has_value()) << "not sent yet";
}

TEST(EchoSchedule, ARequestGivenBackGoesOutAgainFirstWithAFullTimeoutFromThen) {
    Schedule s(4, std::vector<size_t>{4}, {0}, {2}, kTimeout);
    s.sent(0, 2, 0);
    EXPECT_EQ(s.sendable(0), 0u);
    s.sendAgain(1); // the system never sent it: its room is free again
    EXPECT_EQ(s.unsent(), 3u);
    ASSERT_EQ(s.sendable(0), 1u);
    EXPECT_EQ(s.toSend(0, 0), 1u);
    s.replied(1, 10 * kMs); // nothing of it can count before it has left again
    EXPECT_EQ(s.state(1), Schedule::State::Unsent);
    s.sent(0, 1, 600 * kMs);
    EXPECT_EQ(s.toSend(0, 0), 2u) << "then the channel goes on where it was";
    // Position 0 passes its deadline; 1 does not, though its first departure would have.
    s.expire(kTimeout);
    EXPECT_EQ(s.nextDeadline(), 600 * kMs + kTimeout);
    s.replied(1, 600 * kMs + 900 * kMs);
    EXPECT_EQ(s.verdict(1).outcome, Outcome::Answered);
    EXPECT_EQ(s.verdict(1).rttUs, 900000);
    EXPECT_EQ(s.verdict(0).outcome, Outcome::NoReply);
    s.sendFailed(0, EPERM);
    s.sendFailed(0, EPERM);
    s.expire(600 * kMs + 900 * kMs);
    EXPECT_TRUE(s.done());
}

TEST(EchoSchedule, ARequestTheSystemCouldNotSendAfterAllFailsAndFreesItsRoom) {
    Schedule s(2, std::vector<size_t>{2}, {0}, {1}, kTimeout);
    s.sent(0, 1, 0);
    EXPECT_EQ(s.sendable(0), 0u);
    s.failedAfterSend(0, EACCES);
    EXPECT_EQ(s.sendable(0), 1u);
    s.replied(0, 5 * kMs); // changes nothing now
    EXPECT_EQ(s.verdict(0).outcome, Outcome::SendFailed);
    EXPECT_EQ(s.verdict(0).error, EACCES);
    s.sendAgain(0); // nor does this
    EXPECT_EQ(s.unsent(), 1u);
}

} // namespace
