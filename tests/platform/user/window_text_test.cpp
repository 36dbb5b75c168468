/*
 * Checks that window text survives the way between UTF-8 and UTF-16, whichever kind of call sets
 * or reads it and whichever charset the window has. A small window class records what its
 * procedure receives and lets the default procedure store the text, so delivery and storage are
 * checked separately, first on one thread and then across two.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/base/text.h"
#include "tests/platform/user/user_test_util.h"

using namespace kp::testing;
using kp::user::Charset;

namespace {

// Records the text its procedure receives with WM_SETTEXT, in its own charset.
template <Charset C>
class TextWindow : public CWindowImpl<TextWindow<C>> {
public:
    static constexpr Charset WindowCharset = C;
    BEGIN_MSG_MAP(TextWindow)
        MESSAGE_HANDLER(WM_SETTEXT, OnSetText)
    END_MSG_MAP()
    std::string got;  // as UTF-8

private:
    LRESULT OnSetText(UINT, WPARAM, LPARAM lParam, BOOL& bHandled)
    {
        // The cast relies on the text having been converted to C before delivery. It is copied at
        // once, since the pointer is good only during the message.
        if (C == Charset::Ansi) got = reinterpret_cast<const char*>(lParam);
        else got = kp::text::ToUtf8(reinterpret_cast<const char16_t*>(lParam));
        bHandled = FALSE;  // and the default procedure stores it
        return 0;
    }
};

// The literal is split before the "e" because a hex escape swallows every hex digit after it. Its
// characters take one to four bytes in UTF-8: 16 bytes in all, against 10 UTF-16 units.
const char kUtf8[] = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x94\xAC";  // "Grüße € 🔬"
const std::u16string kUtf16 = kp::text::ToUtf16(kUtf8);

template <class W>
void CheckBothWays(W& w)
{
    ASSERT_TRUE(SetWindowTextA(w, kUtf8));
    EXPECT_EQ(w.got, kUtf8);
    // Emptied so that the next check cannot pass on the text of the first call.
    w.got.clear();
    ASSERT_TRUE(SetWindowTextW(w, kUtf16.c_str()));
    EXPECT_EQ(w.got, kUtf8);

    char narrow[64];
    EXPECT_EQ(GetWindowTextA(w, narrow, sizeof narrow), int(std::strlen(kUtf8)));
    EXPECT_STREQ(narrow, kUtf8);
    char16_t wide[64];
    EXPECT_EQ(GetWindowTextW(w, wide, 64), int(kUtf16.size()));
    EXPECT_EQ(std::u16string(wide), kUtf16);
    // Short buffers cut on a character boundary: never half of the € or of a surrogate pair.
    EXPECT_EQ(GetWindowTextA(w, narrow, 10), 8);
    // Ten bytes less the terminator leave nine. The first six characters fill eight, and the €
    // would need three more, so the copy stops at 8.
    EXPECT_STREQ(narrow, "Gr\xC3\xBC\xC3\x9F" "e ");
    // Ten units less the terminator leave nine, which would split the pair in units nine and ten,
    // so eight are copied.
    EXPECT_EQ(GetWindowTextW(w, wide, int(kUtf16.size())), int(kUtf16.size()) - 2);
    EXPECT_EQ(std::u16string(wide), kUtf16.substr(0, kUtf16.size() - 2));
}

TEST(WindowText, SetTextIsConvertedToTheWindowsCharsetAtDelivery)
{
    TextWindow<Charset::Ansi> ansi;
    TextWindow<Charset::Wide> wide;
    ASSERT_TRUE(ansi.Create(nullptr, HiddenRect(), u"start"));
    ASSERT_TRUE(wide.Create(nullptr, HiddenRect(), u"start"));
    char16_t name[16];
    EXPECT_EQ(GetWindowTextW(ansi, name, 16), 5);
    EXPECT_EQ(std::u16string(name), u"start");
    CheckBothWays(ansi);
    CheckBothWays(wide);
    ansi.DestroyWindow();
    wide.DestroyWindow();
}

TEST(WindowText, AWideSendToANarrowWindowOfAnotherThreadArrivesAsUtf8)
{
    // The event window: a narrow window on a thread of its own that copies the text and posts it on.
    std::string relayed;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HWND hwnd = nullptr;
    HANDLE created = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Worker eventThread([&] {
        TextWindow<Charset::Ansi> w;
        hwnd = w.Create(nullptr, HiddenRect(), u"MyEventWindow", WS_POPUP);
        SetEvent(created);
        // Nothing is dispatched here: the sent WM_SETTEXT runs inside GetMessage, which hands out
        // only posted messages.
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) TranslateMessage(&msg);
        relayed = w.got;
        w.DestroyWindow();
    });
    ASSERT_EQ(WaitForSingleObject(created, 10000), WAIT_OBJECT_0);
    DWORD_PTR result = 1;
    EXPECT_TRUE(SendMessageTimeoutW(hwnd, WM_SETTEXT, 2, LPARAM(kUtf16.c_str()), SMTO_ABORTIFHUNG, 10000, &result));
    EXPECT_EQ(result, DWORD_PTR(TRUE));  // the default procedure stored the text
    char back[64];
    // Read before WM_QUIT is posted, while the window still exists and its thread still serves it.
    EXPECT_EQ(GetWindowTextA(hwnd, back, sizeof back), int(std::strlen(kUtf8)));
    EXPECT_STREQ(back, kUtf8);
    ASSERT_TRUE(PostThreadMessageA(eventThread.Tid(), WM_QUIT, 0, 0));
    ASSERT_TRUE(eventThread.Join());
    EXPECT_EQ(relayed, kUtf8);
    CloseHandle(done);
    CloseHandle(created);
}

}  // namespace
