// The laser unit windows that take the engine's refresh keys: the top-level one and the one
// shown as a page of the main window. A window leaves the list before its pages go, and the
// engine's thread walks the list under its lock, so it never reaches a page being destroyed.
#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

class CDlg4LaserMain;

class LaserViews {
public:
    void Add(CDlg4LaserMain* view)
    {
        std::lock_guard<std::mutex> hold(lock_);
        views_.push_back(view);
    }
    void Remove(CDlg4LaserMain* view)
    {
        std::lock_guard<std::mutex> hold(lock_);
        views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
    }
    bool Any() const
    {
        std::lock_guard<std::mutex> hold(lock_);
        return !views_.empty();
    }
    template <class F>
    void ForEach(F f)
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (CDlg4LaserMain* view : views_) f(*view);
    }

private:
    mutable std::mutex lock_;
    std::vector<CDlg4LaserMain*> views_;
};
