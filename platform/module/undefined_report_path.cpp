// In the address-sanitizer build the undefined-behaviour checker runs as the address
// checker's plug-in, which never applies the log_path of its options: its reports would go to
// standard error, which a server sends to its trace file or nowhere. This points them where
// its options say, as the address checker's own reports go.
#if defined(__SANITIZE_ADDRESS__)

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

// The last log_path of the options (the runtimes take the last one given).
std::string LogPathOf(const char* options)
{
    std::string path;
    if (!options) return path;
    const std::string text = options;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find_first_of(": ,\t\n", at);
        const std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (entry.rfind("log_path=", 0) == 0) path = entry.substr(9);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return path;
}

__attribute__((constructor)) void PointUndefinedReportsAtTheirLogPath()
{
    const std::string path = LogPathOf(std::getenv("UBSAN_OPTIONS"));
    if (path.empty()) return;
    void* runtime = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD);
    if (!runtime) return;
    using SetPath = void (*)(const char*);
    if (auto set = reinterpret_cast<SetPath>(dlsym(runtime, "__sanitizer_set_report_path"))) set(path.c_str());
    dlclose(runtime);
}

}  // namespace

#endif
