// The seam's local-time conversion: the zone of the TZ setting, its kind of
// time for the instant, and the names that go with it.
#include "platform/platform.h"

#include <ctime>
#include <limits>

#include <gtest/gtest.h>

#include "support/example_date.h"
#include "support/files.h"

namespace {

constexpr std::time_t DAY = 86400;

TEST(Platform, LocalTimeAndZoneNamesFollowTheTimeZoneSetting)
{
    test_support::set_time_zone("EST5EDT");
    std::tm winter{};
    ASSERT_TRUE(platform::local_time(test_support::EXAMPLE_INSTANT - 200 * DAY, winter));
    EXPECT_EQ(winter.tm_isdst, 0);
    EXPECT_EQ(winter.tm_hour, 4);  // 09:05 UTC less five hours
    std::tm summer{};
    ASSERT_TRUE(platform::local_time(test_support::EXAMPLE_INSTANT, summer));
    EXPECT_EQ(summer.tm_isdst, 1);
    EXPECT_EQ(summer.tm_hour, 5);  // less four hours
#ifndef _WIN32
    // The emulator the Windows build is tested under shortens these names.
    EXPECT_STREQ(platform::zone_name(false), "EST");
    EXPECT_STREQ(platform::zone_name(true), "EDT");
#endif
    test_support::set_time_zone("UTC0");
}

TEST(Platform, ClockPastEveryYearHasNoLocalTime)
{
    std::tm local{};
    EXPECT_FALSE(platform::local_time(std::numeric_limits<std::time_t>::max(), local));
}

}  // namespace
