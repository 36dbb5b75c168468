// Each Python thread that touches an object joins the multithreaded apartment on first use:
// events then arrive on the platform's own threads and no thread needs a message loop.
#pragma once

namespace kavroqx {

// Joins the calling thread once; it leaves again when the thread ends.
void EnsureApartment();

}  // namespace kavroqx
