/*
 * Holds the waiting log lines in order under one lock, passing on the string pointers without
 * copying the text. Once closed, the queue stays closed.
 */
#include "server/log/log_line_queue.h"

#include <deque>
#include <mutex>

namespace qxs::logqueue {
namespace {

struct Queue {
    std::mutex lock;
    std::deque<BSTR> lines;
    bool closed = false;
};

Queue& TheQueue()
{
    static Queue* queue = new Queue;
    return *queue;
}

}  // namespace

bool Post(BSTR line)
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> hold(q.lock);
    if (q.closed)
        return false;
    q.lines.push_back(line);
    return true;
}

size_t Take(std::vector<BSTR>& lines, size_t max, bool closeWhenEmpty)
{
    Queue& q = TheQueue();
    std::lock_guard<std::mutex> hold(q.lock);
    size_t n = 0;
    while (n < max && !q.lines.empty()) {
        lines.push_back(q.lines.front());
        q.lines.pop_front();
        ++n;
    }
    // The empty test and the closing share one lock, so no post can slip in between. `max` must be
    // above 0, since taking nothing counts as finding the queue empty.
    if (n == 0 && closeWhenEmpty)
        q.closed = true;
    return n;
}

}  // namespace qxs::logqueue
