/*
 * Keeps the names in a vector in order of arrival, locking for one step at a time. An answer may
 * therefore be out of date once returned, and a check followed by an add is not one atomic step.
 */
#include "server/process/client_check_list.h"

#include <algorithm>

namespace qxs {

bool ClientCheckList::Contains(const std::string& name)
{
    std::lock_guard<std::mutex> hold(lock_);
    return std::find(names_.begin(), names_.end(), name) != names_.end();
}

void ClientCheckList::Add(const std::string& name)
{
    std::lock_guard<std::mutex> hold(lock_);
    names_.push_back(name);
}

bool ClientCheckList::Front(std::string& name)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (names_.empty()) return false;
    name = names_.front();
    return true;
}

void ClientCheckList::Remove(const std::string& name)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Duplicates are kept, so only one goes; an absent name is ignored.
    auto it = std::find(names_.begin(), names_.end(), name);
    if (it != names_.end()) names_.erase(it);
}

bool ClientCheckList::Empty()
{
    std::lock_guard<std::mutex> hold(lock_);
    return names_.empty();
}

}  // namespace qxs
