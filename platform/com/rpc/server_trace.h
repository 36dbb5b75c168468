// The standard error of a server that a client's activation started: a file in the user's
// data folder, bounded in size with the previous one kept, and one line there when a fatal
// signal ends the server, so no crash is silent.
#pragma once

#include <string>

namespace kp::com {

// The spawner: the trace file of `program` ("<data>/kavro/servers/<name>.log"), the last one
// moved to "<name>.log.old". Empty when there is no data folder.
std::string PrepareServerTrace(const std::string& program);
// The environment entry that tells the started server where its trace goes.
inline constexpr const char* kServerTraceVariable = "KAVRO_SERVER_TRACE";

// The last line a server wrote there ("" when none): why it ended, when it said so.
std::string LastTraceLine(const std::string& path);

// The server, when it starts serving: if the spawner gave it a trace file (and its standard
// error is that file), keeps the file bounded and notes fatal signals there. Once per process.
void StartServerTrace();

}  // namespace kp::com
