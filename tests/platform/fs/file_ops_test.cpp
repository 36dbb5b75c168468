/*
 * Exercises the Win32 calls for copying, moving, deleting, attributes and name search on real
 * files in the folder behind fstest::At(), and compares the GetLastError() code along with the
 * result. Files are laid down with fstest::Put() and read back with fstest::Get(), so content is
 * judged apart from the calls under test. Modes and times go through POSIX calls where the mapping
 * to Win32 values matters. The copy test lists the whole folder, so it counts on starting with an
 * empty one.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fs_test_util.h"
#include "platform/base/errors.h"
#include "platform/fs/directories.h"
#include "platform/fs/file_copy.h"
#include "platform/fs/file_info.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/find_file.h"

namespace {

using fstest::At;

// Gives access and modification time the same value. A failed ASSERT returns from this helper, not
// from the test that called it.
void SetTimes(const std::string& path, int64_t sec, int64_t nsec)
{
    struct timespec t[2] = {{(time_t)sec, nsec}, {(time_t)sec, nsec}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), t, 0));
}

// Returns the names in the order the search gave them, without sorting, so the expected lists also
// pin that order. No match and a missing folder both give an empty list; tests that need the error
// code call FindFirstFileA themselves.
std::vector<std::string> Names(const std::string& pattern)
{
    std::vector<std::string> out;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    // FindFirstFileA has already filled fd with the first match, so that name is taken before the
    // first FindNextFileA.
    do out.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    // Read before FindClose, which could change the last error. Another code here would mean the
    // listing broke off early.
    EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
    EXPECT_TRUE(FindClose(h));
    return out;
}

TEST(CopyFile, KeepsLastWriteTimeAndPermissions)
{
    std::string src = At("master.edd"), dst = At("user.edd");
    fstest::Put(src, "calibration data");
    ASSERT_EQ(0, chmod(src.c_str(), 0640));
    // FILETIME counts steps of 100 ns, so 123456700 ns survives as 1234567 steps with no rounding.
    SetTimes(src, 1500000000, 123456700);

    ASSERT_TRUE(CopyFileA(src.c_str(), dst.c_str(), TRUE));
    EXPECT_EQ("calibration data", fstest::Get(dst));
    // The number below is (1500000000 + 11644473600) * 10000000 + 1234567, where 11644473600 is
    // the seconds from 1601 to 1970.
    EXPECT_EQ(*kp::fs::LastWriteTime(src.c_str()), *kp::fs::LastWriteTime(dst.c_str()));
    // 2017-07-14 02:40:00.1234567 UTC in FILETIME units.
    EXPECT_EQ(131444736001234567u, *kp::fs::LastWriteTime(dst.c_str()));
    struct stat st;
    ASSERT_EQ(0, stat(dst.c_str(), &st));
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(0640u, st.st_mode & 07777);
    EXPECT_EQ(16u, *kp::fs::FileSize(dst.c_str()));
    EXPECT_EQ((std::vector<std::string>{".", "..", "master.edd", "user.edd"}), Names(At("*")));  // no temporary left
}

TEST(CopyFile, FailIfExistsKeepsTheTargetAndOverwriteReplacesIt)
{
    std::string src = At("master.ini"), dst = At("user.ini");
    fstest::Put(src, "new");
    fstest::Put(dst, "edited by the user");

    EXPECT_FALSE(CopyFileA(src.c_str(), dst.c_str(), TRUE));
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    EXPECT_EQ("edited by the user", fstest::Get(dst));

    // The new text is shorter than the old one, so a tail left from the old content would show.
    EXPECT_TRUE(CopyFileA(src.c_str(), dst.c_str(), FALSE));
    EXPECT_EQ("new", fstest::Get(dst));

    // A read-only target is refused, as on Windows, and kept.
    fstest::Put(dst, "protected");
    ASSERT_TRUE(SetFileAttributesA(dst.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(CopyFileA(src.c_str(), dst.c_str(), FALSE));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_EQ("protected", fstest::Get(dst));

    // A copy without a source must not leave an empty target behind.
    EXPECT_FALSE(CopyFileA(At("absent").c_str(), At("other").c_str(), FALSE));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(fstest::Exists(At("other")));
}

TEST(FileAttributes, ReadOnlyRoundTripKeepsOtherBits)
{
    std::string f = At("QxMemory.ini");
    fstest::Put(f, "[A]\n");
    ASSERT_EQ(0, chmod(f.c_str(), 0664));
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA(f.c_str()));

    // NORMAL goes in together with the read-only bit but does not come back with it, since it
    // means that no other attribute is set.
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), GetFileAttributesA(f.c_str()) | FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, GetFileAttributesA(f.c_str()));
    struct stat st;
    ASSERT_EQ(0, stat(f.c_str(), &st));
    // Read-only takes the write bit from owner, group and others: 0664 becomes 0444.
    EXPECT_EQ(0444u, st.st_mode & 07777);

    // The "clear read-only, keep the rest" idiom.
    ASSERT_TRUE(SetFileAttributesA(f.c_str(), GetFileAttributesA(f.c_str()) & ~FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, GetFileAttributesA(f.c_str()));
    ASSERT_EQ(0, stat(f.c_str(), &st));
    // Clearing gives the write bit back to the owner alone, so the round trip ends at 0644 and not
    // at the 0664 it began with.
    EXPECT_EQ(0644u, st.st_mode & 07777);

    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(fstest::Dir().c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(At("missing.ini").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(SetFileAttributesA(At("missing.ini").c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    // A missing file gives an empty result here, so it has to be tested before it is dereferenced.
    EXPECT_FALSE(kp::fs::LastWriteTime(At("missing.ini").c_str()));
    EXPECT_FALSE(kp::fs::FileSize(At("missing.ini").c_str()));
}

TEST(DeleteAndMove, Win32Codes)
{
    std::string log = At("debugLaser.txt"), old = At("debugLaser.1.txt");
    fstest::Put(log, "current");
    fstest::Put(old, "previous");

    EXPECT_FALSE(MoveFileA(log.c_str(), old.c_str()));  // the target exists
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
    EXPECT_EQ("current", fstest::Get(log));
    EXPECT_EQ("previous", fstest::Get(old));

    // MoveFileA does not replace a target, so the older log has to go before the current one can
    // take its name.
    EXPECT_TRUE(DeleteFileA(old.c_str()));
    EXPECT_TRUE(MoveFileA(log.c_str(), old.c_str()));
    EXPECT_EQ("current", fstest::Get(old));
    EXPECT_FALSE(fstest::Exists(log));

    EXPECT_FALSE(MoveFileA(log.c_str(), At("x").c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(DeleteFileA(log.c_str()));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_FALSE(DeleteFileA(fstest::Dir().c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    // The attribute alone blocks the deletion, although a POSIX unlink looks at the folder's
    // permissions and not at the file's.
    ASSERT_TRUE(SetFileAttributesA(old.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(DeleteFileA(old.c_str()));
    EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError());
    EXPECT_TRUE(fstest::Exists(old));
}

TEST(FindFile, QuestionMarksMatchOneCharacterEachWithRegardToCase)
{
    for (const char* name : {"debugQx_20240101120000.txt", "debugQx_20231231235959.txt", "debugQx_2024.txt",
                             "debugQx_202401011200001.txt", "DEBUGQX_20240101120000.txt",
                             "debugQx_20240101120000.txt.bak"})
        fstest::Put(At(name), "x");
    // The 14 question marks need exactly 14 characters, so the stamps of 4 and 15 digits drop out.
    // The pattern covers the whole name, which excludes the ".bak" file, and capitals do not
    // match.
    EXPECT_EQ((std::vector<std::string>{"debugQx_20231231235959.txt", "debugQx_20240101120000.txt"}),
              Names(At("debugQx_??????????????.txt")));
    EXPECT_EQ((std::vector<std::string>{"debugQx_20240101120000.txt.bak"}), Names(At("*.bak")));

    WIN32_FIND_DATAA fd;
    // An existing folder without a match and a missing folder give different codes.
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA(At("nothing_*").c_str(), &fd));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    EXPECT_EQ(INVALID_HANDLE_VALUE, FindFirstFileA(At("missing/*").c_str(), &fd));
    EXPECT_EQ(ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST(FindFile, FolderEnumerationReportsAttributesSizesAndTimes)
{
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExA(nullptr, At("OldAOM/001").c_str(), nullptr));
    ASSERT_EQ(ERROR_SUCCESS, SHCreateDirectoryExA(nullptr, At("OldAOM/002").c_str(), nullptr));
    fstest::Put(At("OldAOM/Ch1.edd"), "12345");
    SetTimes(At("OldAOM/Ch1.edd"), 1600000000, 0);

    // "*.*" matches names without a dot, and "*" lists "." and "..", as the Windows search does.
    std::vector<std::string> all = Names(At("OldAOM/*.*"));
    EXPECT_EQ((std::vector<std::string>{".", "..", "001", "002", "Ch1.edd"}), all);

    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(At("OldAOM/Ch1.*").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, fd.dwFileAttributes);
    EXPECT_EQ(5u, fd.nFileSizeLow);
    EXPECT_EQ(0u, fd.nFileSizeHigh);
    // The time comes in two 32-bit halves; the high one is widened before the shift, or its bits
    // would be lost.
    uint64_t t = ((uint64_t)fd.ftLastWriteTime.dwHighDateTime << 32) | fd.ftLastWriteTime.dwLowDateTime;
    EXPECT_EQ(*kp::fs::LastWriteTime(At("OldAOM/Ch1.edd").c_str()), t);
    FindClose(h);

    // Both 001 and 002 match and both are folders, so the check holds whichever comes first.
    h = FindFirstFileA(At("OldAOM/00?").c_str(), &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, fd.dwFileAttributes);
    EXPECT_TRUE(FindClose(h));
    EXPECT_FALSE(FindClose(h));  // a closed handle is refused, not reused
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_FALSE(FindNextFileA(h, &fd));
}

}  // namespace
