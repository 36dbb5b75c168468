// What opening a slot's link did: a port already open is left as it is.
#pragma once

namespace qxs {

enum class LinkOpen { Failed, Opened, AlreadyOpen };

}  // namespace qxs
