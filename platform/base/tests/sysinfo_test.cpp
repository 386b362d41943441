/*
 * Checks the system version reported by GetVersion and GetVersionExW, and how plat's setters
 * change it. The settings outlive a test, so those that change them put back version 5.0 and the
 * extended query at the end.
 */
#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/sysinfo.h"

TEST(SystemVersion, ReportedThroughBothCalls) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(LOBYTE(GetVersion()), 5);

    plat::SetReportedVersion(4, 0);
    ASSERT_TRUE(GetVersionExW(&info));
    EXPECT_EQ(info.dwMajorVersion, 4u);
    EXPECT_EQ(GetVersion() & 0xffff, 4u);
    plat::SetReportedVersion(5, 0);
}

TEST(SystemVersion, AnOldSystemHasOnlyTheShortQuery) {
    plat::SetReportedVersion(3, 10);
    plat::SetExtendedVersionQuery(false);
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_FALSE(GetVersionExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    // The major version is in the low byte and the minor in the next: 10 << 8 | 3 is 0x0a03.
    EXPECT_EQ(GetVersion() & 0xffff, 0x0a03u);
    plat::SetExtendedVersionQuery(true);
    plat::SetReportedVersion(5, 0);
    EXPECT_TRUE(GetVersionExW(&info));
}

TEST(SystemVersion, ARecordOfTheWrongSizeIsRefused) {
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = 148;
    EXPECT_FALSE(GetVersionExW(&info));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_FALSE(GetVersionExW(nullptr));
}
