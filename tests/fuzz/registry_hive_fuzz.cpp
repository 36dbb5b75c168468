// Registry hive text as it comes from disk (another process, an editor, a torn write): parsed,
// written out and parsed again. A text the parser takes must come back from its own writing
// unchanged, so no value or key is lost or changed by a load and save.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/hive_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kp::registry::Key root;
    kp::registry::ParseError error;
    if (!kp::registry::ParseHive(text, root, error)) return 0;
    const std::string written = kp::registry::FormatHive(root);
    kp::registry::Key again;
    if (!kp::registry::ParseHive(written, again, error)) std::abort();
    if (kp::registry::FormatHive(again) != written) std::abort();
    return 0;
}
