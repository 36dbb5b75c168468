/*
 * Checks that joined paths get a single separator and that backslash texts become slash paths.
 */
#include <gtest/gtest.h>

#include "platform/fs/path.h"

namespace {

TEST(Path, JoinAndWindowsRelativeTexts)
{
    EXPECT_EQ("/data/Kavro/Shared/Data", kp::path::Join("/data", kp::path::FromWindowsRelative("Kavro\\Shared\\Data")));
    // The leading backslash adds no second slash, while the closing one is kept.
    EXPECT_EQ("/data/Qx/", kp::path::Join("/data/", kp::path::FromWindowsRelative("\\Qx\\")));
    EXPECT_EQ("Qx/QxDummy.ini", kp::path::FromWindowsRelative("Qx\\\\QxDummy.ini"));  // names keep their case
    EXPECT_EQ("b", kp::path::Join("", "b"));
    EXPECT_EQ("a", kp::path::Join("a", ""));
    EXPECT_EQ("/x", kp::path::Join("/", "x"));
}

}  // namespace
