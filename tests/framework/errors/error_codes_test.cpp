/*
 * Checks how error codes convert between their internal form, with 0xE000 in the high word, and
 * their published form, and that message texts can be loaded by a code's low word. The conversions
 * need no set-up, while the text lookup first needs the message file copied into the sandbox's
 * install directory.
 */
#include "framework/errors/error_codes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/errors/device_error_text.h"
#include "platform/testing/sandbox.h"

namespace {

using qxs::Internal;

void PlantMessageFile()
{
    namespace fs = std::filesystem;
    // copy_file without options fails on an existing target, so a sandbox takes this call once.
    fs::create_directories(kp::testing::Sandbox::InstallBinDir());
    fs::copy_file(QXS_MESSAGE_FILE, kp::testing::Sandbox::InstallBinDir() + "/KolDeviceMsg.msg");
}

TEST(SharedErrorCodes, InternalAndPublishedCodes)
{
    EXPECT_EQ(DWORD(Internal(QXS_ERROR_DEVICE)), 0xE00004B6u);
    EXPECT_EQ(DWORD(Internal(QXS_ERROR_CREATE_FILE)), 0xE00005DDu);
    EXPECT_EQ(DWORD(qxs::PublishedCode(Internal(QXS_ERROR_UNSAFE), qxs::kPublishedHighWord)), DWORD(QXS_ERROR_UNSAFE));
    // Low words from 0x8000 are sign-extended.
    EXPECT_EQ(DWORD(qxs::PublishedCode(HRESULT(0xE0008001u), qxs::kPublishedHighWord)), 0xFFFF8001u);
    // The range is tested at both ends and one step outside each: the top four bits must be
    // exactly 0xE, which also rules out E_POINTER (0x80004003).
    EXPECT_TRUE(qxs::IsInternalCode(HRESULT(0xE0000000u)));
    EXPECT_TRUE(qxs::IsInternalCode(HRESULT(0xEFFFFFFFu)));
    EXPECT_FALSE(qxs::IsInternalCode(HRESULT(0xDFFFFFFFu)));
    EXPECT_FALSE(qxs::IsInternalCode(HRESULT(0xF0000000u)));
    EXPECT_FALSE(qxs::IsInternalCode(E_POINTER));

    // Laid out like the published enumeration: same low word under 0xE000.
    EXPECT_EQ(DWORD(qxs::ControllerErrorCode("3")), 0xE00004B7u);
    EXPECT_EQ(DWORD(qxs::ControllerErrorCode(" 7")), 0xE00004BEu);
    // A number out of range, a negative one, a non-number and an empty string all fall back to the
    // code of QXS_ERROR_DEVICE, 0x4B6.
    EXPECT_EQ(DWORD(qxs::ControllerErrorCode("8")), 0xE00004B6u);
    EXPECT_EQ(DWORD(qxs::ControllerErrorCode("-1")), 0xE00004B6u);
    EXPECT_EQ(DWORD(qxs::ControllerErrorCode("x1")), 0xE00004B6u);
    EXPECT_EQ(DWORD(qxs::ControllerErrorCode("")), 0xE00004B6u);
}

TEST(SharedErrorTexts, TheShippedFileDescribesEveryPublishedCode)
{
    // Must come before the first lookup, which reads the planted file.
    PlantMessageFile();
    const EnumKavroQxSError codes[] = {
        QXS_DEVICE_ERROR_BASE, QXS_ERROR_DRIVER, QXS_ERROR_TRANSFER, QXS_ERROR_BUSY, QXS_ERROR_OVERFLOW,
        QXS_ERROR_BADRESPONSE, QXS_ERROR_DEVICE, QXS_ERROR_PORTTIMEOUT, QXS_ERROR_NOTCONNECTED, QXS_ERROR_NODEVICE,
        QXS_ERROR_INVALIDCMD, QXS_ERROR_INVALIDARG, QXS_ERROR_NOACCESSORY, QXS_ERROR_SENDOVERFLOW, QXS_ERROR_UNSAFE,
        QXS_ERROR_TRANSMITFAIL, QXS_ERROR_NODEVICES, QXS_DATABASE_ERROR_BASE, QXS_ERROR_NOTCUSTOM,
        QXS_ERROR_DATABASEFULL, QXS_ERROR_CONSTANT, QXS_ERROR_BADPOSITION, QXS_ERROR_BADCODE, QXS_ERROR_NOTMOUNTED,
        QXS_ERROR_DIRECTSHOW, QXS_ERROR_INVALID_FORMAT, QXS_ERROR_GET_IMAGESIZE, QXS_ERROR_GET_IMAGE,
        QXS_ERROR_GRAPH_RUNNING, QXS_ERROR_INVALID_HANDLE, QXS_ERROR_CREATE_FILE,
    };
    for (EnumKavroQxSError c : codes) {
        std::string text;
        // Messages are numbered by the low word alone, so the high word is masked off.
        EXPECT_TRUE(qxs::LoadMessageString(DWORD(c) & 0xFFFFu, text)) << (DWORD(c) & 0xFFFFu);
        EXPECT_FALSE(text.empty());
    }
    std::string text;
    // An id that has no message must report failure.
    EXPECT_FALSE(qxs::LoadMessageString(1244, text));
}

}  // namespace
