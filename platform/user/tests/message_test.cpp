/*
 * Checks that registering a window message gives one number per name whatever its case, and 0 for
 * a null or empty name.
 */
#include <gtest/gtest.h>

#include "plat/base.h"
#include "plat/user.h"

TEST(RegisteredMessages, OneNumberPerNameWhateverItsCase) {
    UINT help = RegisterWindowMessageW(u"commdlg_help");
    UINT popup = RegisterWindowMessageW(u"Popup_Message");
    // Registered messages start at 0xC000, above the WM_USER and WM_APP ranges.
    EXPECT_GE(help, 0xC000u);
    EXPECT_GE(popup, 0xC000u);
    EXPECT_NE(help, popup);
    EXPECT_EQ(RegisterWindowMessageW(u"COMMDLG_HELP"), help);
    EXPECT_EQ(RegisterWindowMessageW(u"popup_message"), popup);
}

TEST(RegisteredMessages, ANameIsNeeded) {
    EXPECT_EQ(RegisterWindowMessageW(nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
}
