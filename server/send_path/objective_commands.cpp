/*
 * Rewrites custom objective commands in place before they are encoded. One step splits the code
 * from the record; the other turns the writing of an emptied record into a command that takes its
 * slot off the nosepiece. The second needs the record in `argument`, so the split has to come
 * first.
 */
#include "server/send_path/objective_commands.h"

#include <cstdio>
#include <vector>

#include "platform/text/comma_fields.h"
#include "server/device/device_calls.h"

namespace qxs {

void SplitObjectiveCommand(std::string& command, std::string& argument)
{
    if (!BeginsWith(command, "03E0") || !argument.empty()) return;
    const size_t first = command.find(',');
    if (first == std::string::npos) return;
    const std::string rest = command.substr(first + 1);
    argument = rest;
    const size_t second = rest.find(',');
    if (second == std::string::npos) return;
    // "03E0,7,a,b" becomes "03E0,7" and "a,b"; later commas stay in the record.
    command = "03E0," + rest.substr(0, second);
    argument = rest.substr(second + 1);
}

bool IsEmptiedObjectiveRecord(const std::string& argument)
{
    if (!argument.empty() && argument[0] == ' ') return true;
    // Dashes in a later field do not count; without a comma the whole text is searched.
    return argument.substr(0, argument.find(',')).find("--------") != std::string::npos;
}

bool ClearEmptiedObjective(std::string& cached19A0, std::string& command, std::string& argument)
{
    if (!IsEmptiedObjectiveRecord(argument)) return false;
    // Code 1 is slot 300.
    const int64_t slot = 299 + NumberAfterFirstComma(command);
    // Six fields; the last needs no closing comma.
    std::vector<int> fields(6, 0);
    const std::vector<std::string> texts = kp::text::SplitAtCommas(cached19A0);
    for (size_t i = 0; i < 6 && i < texts.size(); ++i) fields[i] = ToInt(ParseInt64(texts[i].c_str()));
    bool changed = false;
    for (int& field : fields)
        if (field == slot) {
            field = 0;
            changed = true;
        }
    // No position holds the slot: all three strings are still as they came, and the record can go
    // on.
    if (!changed) return false;
    char text[128];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d", fields[0], fields[1], fields[2], fields[3], fields[4],
                  fields[5]);
    cached19A0 = text;
    command = std::string("11A0,") + text;
    argument.clear();
    return true;
}

}  // namespace qxs
