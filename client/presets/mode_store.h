// One registry store of named modes under HKEY_CURRENT_USER: each value a mode, its name the
// mode's name, its data a zero-padded 256-byte text. Every call opens the key (creating it),
// works and closes it; each write or removal is a single value write of the registry.
#pragma once

#include <optional>
#include <string>

#include "platform/base/types.h"

namespace presets {

class ModeStore {
public:
    explicit ModeStore(std::string keyPath) : m_path(std::move(keyPath)) {}

    const std::string& KeyPath() const { return m_path; }
    // False when the key cannot be opened.
    bool Write(const std::string& name, const std::string& text) const;
    bool Remove(const std::string& name) const;
    // The stored text of that name, byte-wise equal; values too long for a mode are skipped.
    std::optional<std::string> Find(const std::string& name) const;
    // The name of the index-th value (from 0) in the registry's order; none past the end.
    std::optional<std::string> NameAt(LONG index) const;
    // Nothing when the key cannot be opened.
    std::optional<LONG> Count() const;

private:
    std::string m_path;
};

// "Software\Kavro\DoZud\ObservationMode[\<program>]\<leaf>".
std::string ModeKeyPath(const std::string& program, const char* leaf);
// The file name of the program as started, behind its last "/" or "\".
std::string ProgramFileName(const std::string& argv0);

}  // namespace presets
