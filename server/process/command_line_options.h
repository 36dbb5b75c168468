// The server's command-line options: "RegServer", "UnregServer" and "Service" after a "-" or
// a "/", in any case, and only as the very end of the command line.
#pragma once

namespace qxs {

enum class ServerOption { None, RegServer, UnregServer, Service };

// Scans the whole command line (program path included): each "-" or "/" starts a candidate
// that runs to the end of the text. A candidate that names no option is skipped, so
// "-Embedding", "-RegServer x" and "-RegServer " give None.
ServerOption FindServerOption(const char* commandLine);

}  // namespace qxs
