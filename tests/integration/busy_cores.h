// One busy loop per core this process may use, at the lowest priority, as on a desktop or CI
// machine with background work: child processes ended by pid when the object goes (and by the
// kernel if the test dies first).
#pragma once

#include <sys/types.h>

#include <vector>

namespace kp::testing {

class BusyCores {
public:
    BusyCores();
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    size_t Count() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

}  // namespace kp::testing
