/*
 * Sorts the words into switches and one library path, reading on after a bad word so that a later
 * silent switch still counts.
 */
#include "tools/regsvr/registration_command.h"

namespace kp::regsvr {

bool ParseCommand(const std::vector<std::string>& words, RegistrationCommand& command)
{
    bool valid = true;
    bool haveLibrary = false;
    for (const std::string& word : words) {
        // A switch is two characters; a longer word beginning with '/' is an absolute path.
        if (word.size() == 2 && (word[0] == '/' || word[0] == '-')) {
            // Setting bit 0x20 lowers an ASCII capital: 'S' (0x53) becomes 's' (0x73).
            char option = char(word[1] | 0x20);
            if (option == 's')
                command.silent = true;
            else if (option == 'u')
                command.unregister = true;
            else
                valid = false;
            continue;
        }
        // A second library makes the line invalid, and the first one stays in `command`.
        if (word.empty() || word[0] == '-' || haveLibrary) {
            valid = false;
            continue;
        }
        command.library = word;
        haveLibrary = true;
    }
    return valid && haveLibrary;
}

}  // namespace kp::regsvr
