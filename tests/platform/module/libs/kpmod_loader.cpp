// Test library that loads libraries and reads message texts as code of its own folder.
#include <string>

#include "platform/base/text.h"
#include "platform/module/library_loader.h"
#include "platform/module/message_text_file.h"

extern "C" {
KP_API HMODULE LoaderLoad(const char* name)
{
    // Not a tail call: the library is searched next to the module that makes the call.
    HMODULE volatile module = LoadLibraryA(name);
    return module;
}

KP_API BOOL LoaderMessage(DWORD id, char* buffer, int size)
{
    std::string text;
    if (!kp::msgtext::Load(id, text)) return FALSE;
    kp::text::CopyTruncated(buffer, size_t(size), text);
    return TRUE;
}
}
