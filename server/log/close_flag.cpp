#include "server/log/close_flag.h"

namespace qxs {

std::atomic<LONG> g_bClose{0};

}  // namespace qxs
