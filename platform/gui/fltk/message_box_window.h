// Message boxes a person answers: the responder runs on the caller's thread a nested message
// loop, which keeps dispatching posted messages, while the backend's thread shows the box.
#pragma once

#include "platform/user/message_box.h"

namespace kp::gui::drawn {

// On the caller's thread (installed as the person responder).
int AnswerByPerson(const kp::user::MessageBoxRequest& request);
// On the backend's thread: opens the boxes asked for and closes the ones given up.
void ServeBoxes();
// A window was shown: the open boxes go back above it.
void RaiseBoxes();
// The display is gone: every open box gets the default answer, so no caller waits for ever.
void AbandonBoxes();

}  // namespace kp::gui::drawn
