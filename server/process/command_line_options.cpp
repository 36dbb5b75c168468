/*
 * Picks a start option out of the raw command line by comparing, from a dash or slash on, the
 * whole remaining text with the option names.
 */
#include "server/process/command_line_options.h"

#include <strings.h>

namespace qxs {

ServerOption FindServerOption(const char* commandLine)
{
    struct Name {
        const char* text;
        ServerOption option;
    };
    static constexpr Name kNames[] = {
        {"UnregServer", ServerOption::UnregServer},
        {"RegServer", ServerOption::RegServer},
        {"Service", ServerOption::Service},
    };
    // In "/opt/server -service" the slashes match nothing and the dash gives Service; a null text
    // gives None.
    for (const char* p = commandLine; p && *p; ++p) {
        if (*p != '-' && *p != '/') continue;
        for (const Name& name : kNames)
            if (strcasecmp(p + 1, name.text) == 0) return name.option;
    }
    return ServerOption::None;
}

}  // namespace qxs
