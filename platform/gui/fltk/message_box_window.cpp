#include "platform/gui/fltk/message_box_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gui/dialog_template.h"
#include "platform/gui/fltk/message_box_layout.h"
#include "platform/gui/gui_api.h"
#include "platform/kernel/kernel.h"
#include "platform/user/messages.h"

namespace kp::gui::drawn {

namespace {

struct Pending;

struct Choice {
    Pending* box;
    int id;
};

struct Pending {
    Pending() : done(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Pending() { CloseHandle(done); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    kp::user::MessageBoxRequest request;
    HANDLE done;
    int answer = 0;  // written on the backend's thread before `done` is set
    bool givenUp = false;
    // The backend's thread only.
    Fl_Window* window = nullptr;
    std::vector<std::unique_ptr<Choice>> choices;
};

struct Boxes {
    std::mutex lock;
    std::vector<std::shared_ptr<Pending>> open;
};

Boxes& B()
{
    static Boxes* b = new Boxes;  // immortal
    return *b;
}

void Close(Pending& box)
{
    if (!box.window) return;
    box.window->hide();
    Fl::delete_widget(box.window);
    box.window = nullptr;
}

void Chosen(Fl_Widget*, void* data)
{
    auto* choice = static_cast<Choice*>(data);
    Pending* box = choice->box;
    box->answer = choice->id;
    Close(*box);
    SetEvent(box->done);
}

std::vector<std::pair<const char*, int>> ButtonsOf(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE: return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
    case MB_YESNOCANCEL: return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO: return {{"Yes", IDYES}, {"No", IDNO}};
    case MB_RETRYCANCEL: return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default: return {{"OK", IDOK}};
    }
}

void Open(const std::shared_ptr<Pending>& box)
{
    RECT over = kWorkArea;
    RECT owner;
    if (box->request.owner && IsWindowVisible(box->request.owner) && GetWindowRect(box->request.owner, &owner))
        over = owner;
    int x = over.left + (over.right - over.left - kBoxWidth) / 2;
    int y = over.top + (over.bottom - over.top - kBoxHeight) / 2;
    x = std::max(int(kWorkArea.left), std::min(x, int(kWorkArea.right) - kBoxWidth));
    y = std::max(int(kWorkArea.top), std::min(y, int(kWorkArea.bottom) - kBoxHeight));
    auto* window = new Fl_Window(x, y, kBoxWidth, kBoxHeight);
    window->copy_label(box->request.caption.c_str());
    auto* text = new Fl_Box(10, 10, kBoxWidth - 20, kBoxHeight - kBoxButtonHeight - 30);
    text->copy_label(box->request.text.c_str());
    text->align(Fl_Align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_WRAP));
    auto buttons = ButtonsOf(box->request.type);
    for (size_t i = 0; i < buttons.size(); ++i) {
        RECT r = BoxButtonRect(int(buttons.size()), int(i));
        auto* b = new Fl_Button(r.left, r.top, r.right - r.left, r.bottom - r.top, buttons[i].first);
        box->choices.push_back(std::make_unique<Choice>(Choice{box.get(), buttons[i].second}));
        b->callback(Chosen, box->choices.back().get());
    }
    window->end();
    window->set_modal();
    window->callback([](Fl_Widget*, void*) {});  // only a button answers
    box->window = window;
    window->show();
}

}  // namespace

int AnswerByPerson(const kp::user::MessageBoxRequest& request)
{
    auto box = std::make_shared<Pending>();
    box->request = request;
    {
        std::lock_guard<std::mutex> lock(B().lock);
        B().open.push_back(box);
    }
    Fl::awake();
    bool quit = false;
    int quitCode = 0;
    while (!quit && MsgWaitForMultipleObjects(1, &box->done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = int(msg.wParam);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    int answer;
    if (quit) {
        // The loop ends: the box goes, and the quit is left for the outer loop.
        {
            std::lock_guard<std::mutex> lock(B().lock);
            box->givenUp = true;
        }
        Fl::awake();
        WaitForSingleObject(box->done, 5000);
        PostQuitMessage(quitCode);
        answer = kp::user::DefaultMessageBoxAnswer(request.type);
    } else {
        answer = box->answer;
    }
    return answer;
}

void ServeBoxes()
{
    std::vector<std::shared_ptr<Pending>> open;
    {
        std::lock_guard<std::mutex> lock(B().lock);
        open = B().open;
    }
    for (auto& box : open) {
        if (WaitForSingleObject(box->done, 0) == WAIT_OBJECT_0) continue;
        bool givenUp;
        {
            std::lock_guard<std::mutex> lock(B().lock);
            givenUp = box->givenUp;
        }
        if (givenUp) {
            Close(*box);
            SetEvent(box->done);
        } else if (!box->window) {
            Open(box);
        }
    }
    std::lock_guard<std::mutex> lock(B().lock);
    auto& all = B().open;
    all.erase(std::remove_if(all.begin(), all.end(),
                             [](const auto& box) { return WaitForSingleObject(box->done, 0) == WAIT_OBJECT_0; }),
              all.end());
}

void AbandonBoxes()
{
    std::lock_guard<std::mutex> lock(B().lock);
    for (auto& box : B().open) {
        if (WaitForSingleObject(box->done, 0) == WAIT_OBJECT_0) continue;
        box->answer = kp::user::DefaultMessageBoxAnswer(box->request.type);
        SetEvent(box->done);
    }
}

}  // namespace kp::gui::drawn
