#include "tests/integration/busy_cores.h"

#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kp::testing {

BusyCores::BusyCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    const pid_t parent = getpid();
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            // Only system calls here: the parent's other threads held whatever locks they held.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(0);
            // The lowest priority: what the processes under test need comes first.
            setpriority(PRIO_PROCESS, 0, 19);
            const sched_param idle{};
            sched_setscheduler(0, SCHED_IDLE, &idle);
            volatile unsigned spin = 0;
            for (;;) {
                const unsigned next = spin + 1;
                spin = next;
            }
        }
        if (pid > 0) pids_.push_back(pid);
    }
}

BusyCores::~BusyCores()
{
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_)
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
}

}  // namespace kp::testing
