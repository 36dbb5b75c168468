// Stand-in for the server program: after 200 ms it appends "KavroQxS" and its arguments,
// separated by '|', as one line to the file named by KAVRO_STUB_LOG, then ends as
// KAVRO_STUB_SERVER_END says: "exit:N" exits with N, "kill" dies by SIGKILL, else exits 0.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string line = "KavroQxS";
    for (int i = 1; i < argc; ++i) line += std::string("|") + argv[i];
    if (const char* log = std::getenv("KAVRO_STUB_LOG")) {
        if (FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "%s\n", line.c_str());
            std::fclose(f);
        }
    }
    const char* end = std::getenv("KAVRO_STUB_SERVER_END");
    if (end && std::strcmp(end, "kill") == 0) raise(SIGKILL);
    if (end && std::strncmp(end, "exit:", 5) == 0) return std::atoi(end + 5);
    return 0;
}
