// Closing runs every registered stop action once, also for work registered
// after it was requested, and none whose registration has gone.
#include "lib/closing.h"

#include <gtest/gtest.h>

#include <optional>

namespace vantro {
namespace {

TEST(Closing, RunsTheActionsOfLiveRegistrationsOnce) {
    Closing closing;
    int kept = 0;
    int gone = 0;
    int late = 0;
    const Closing::Registration kept_registration = closing.on_close([&] { ++kept; });
    std::optional<Closing::Registration> gone_registration = closing.on_close([&] { ++gone; });
    gone_registration.reset();
    EXPECT_FALSE(closing.requested());

    closing.request();
    closing.request();
    EXPECT_TRUE(closing.requested());
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(gone, 0);

    // Work that starts while closing is stopped at once.
    const Closing::Registration late_registration = closing.on_close([&] { ++late; });
    EXPECT_EQ(late, 1);
}

}  // namespace
}  // namespace vantro
