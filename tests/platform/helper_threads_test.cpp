// Helper threads: counted while they run, and waited for within a bound.
#include "platform/helper_threads.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

TEST(HelperThreads, CountedUntilTheyEndAndWaitedForWithinABound) {
    ASSERT_TRUE(platform::waitForHelpers(5000)) << "a helper of an earlier test still runs";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(platform::startHelper([released, &ran] {
            released.wait();
            ++ran;
        }));
    EXPECT_EQ(platform::runningHelpers(), 3);
    // Held: the wait gives up at its bound and says so.
    EXPECT_FALSE(platform::waitForHelpers(20));
    EXPECT_FALSE(platform::waitForHelpers(0));
    release.set_value();
    // Let go: the wait ends as the last one does (5 s only bounds a failure).
    EXPECT_TRUE(platform::waitForHelpers(5000));
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(platform::runningHelpers(), 0);
}

// What the work holds is released before the helper counts as ended, so
// that nothing of it outlives a successful wait.
TEST(HelperThreads, TheWorksStateIsGoneWhenTheWaitEnds) {
    auto state = std::make_shared<int>(7);
    std::weak_ptr<int> watch = state;
    ASSERT_TRUE(platform::startHelper([state = std::move(state)] { (void)*state; }));
    ASSERT_TRUE(platform::waitForHelpers(5000));
    EXPECT_TRUE(watch.expired());
}
