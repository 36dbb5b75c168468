// A setting's text in the current user's part of the registry.
#pragma once

#include "platform/base/types.h"
#include "platform/registry/registry.h"

namespace qxs {

// The key at `path` under the current user, created when missing; null when it cannot be.
HKEY OpenOrCreateUserKey(const char* path);

// Which kinds of value a reader takes as text.
enum class RegistryTextKinds { PlainOnly, PlainOrExpandable };

// The text of value `name` (its first 256 bytes, always terminated); false when it is missing,
// of a kind not taken, or empty.
bool ReadRegistryText(HKEY key, const char* name, char (&text)[257], RegistryTextKinds kinds);

}  // namespace qxs
