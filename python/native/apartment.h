// Threads and the apartment. Each Python thread that touches an object joins the
// multithreaded apartment on first use. Objects made by Dispatch are created on the package's
// own thread, which runs a message loop: a root decodes the server's status texts on the
// thread that created it, through that thread's messages, so its state and events follow the
// device while Python threads do anything else. The objects are agile and called directly.
#pragma once

#include <functional>

namespace kavroqx {

// Joins the calling thread once; it leaves again when the thread ends.
void EnsureApartment();

// Runs `task` on the package's message-loop thread (started on first use) and waits for it.
// The caller releases the interpreter's lock around the wait itself.
void RunOnLoopThread(const std::function<void()>& task);

// Ends the loop thread (at the interpreter's exit, before its objects go): the objects it
// made must not take texts while the process takes itself down. Later tasks run inline.
void StopLoopThread();

}  // namespace kavroqx
