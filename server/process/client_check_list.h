// The names of the liveness mutexes the client watch still has to watch, in the order the
// clients registered them. A short lock guards it, so no add and no removal is ever skipped.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace qxs {

class ClientCheckList {
public:
    bool Contains(const std::string& name);
    void Add(const std::string& name);
    // The first name; false when the list is empty.
    bool Front(std::string& name);
    // Removes the first entry equal to `name` (the one just watched), wherever it now is.
    void Remove(const std::string& name);
    bool Empty();

private:
    std::mutex lock_;
    std::vector<std::string> names_;
};

}  // namespace qxs
