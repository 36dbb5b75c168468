#include "platform/service/unit_file.h"

#include <cstdlib>

namespace kp::service {

namespace {
// Longest unit file name systemd accepts, suffix included.
constexpr size_t kMaxUnitName = 255;
constexpr std::string_view kSuffix = ".service";

bool HasControlCharacter(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

// '%' starts a specifier in every unit setting.
std::string EscapeSpecifiers(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// One quoted word of a command line: backslash and quote escaped, '$' doubled so it is not
// taken for a variable.
std::string QuotedCommandWord(std::string_view word)
{
    std::string out = "\"";
    for (char c : EscapeSpecifiers(word)) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out + "\"";
}
}  // namespace

std::string UnitFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') return std::string(config) + "/systemd/user";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.config/systemd/user";
    return "";
}

bool IsValidServiceName(std::string_view name)
{
    if (name.empty() || name.size() + kSuffix.size() > kMaxUnitName) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == ':' || c == '-';
        if (!ok) return false;
    }
    return true;
}

bool UnitText(std::string_view description, std::string_view programPath, std::string& text)
{
    if (HasControlCharacter(description) || HasControlCharacter(programPath)) return false;
    text = "[Unit]\n";
    if (!description.empty()) text += "Description=" + EscapeSpecifiers(description) + "\n";
    text += "\n[Service]\n";
    text += "Type=notify\n";
    text += "NotifyAccess=main\n";
    // The program path only: an argument such as "-Service" would make it register itself.
    text += "ExecStart=" + QuotedCommandWord(programPath) + "\n";
    // The ordered shutdown waits up to about 12 s for the server's threads.
    text += "TimeoutStopSec=60\n";
    return true;
}

}  // namespace kp::service
