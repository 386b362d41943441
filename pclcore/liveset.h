// The set of pointers a module has handed out and not yet taken back, so
// that a pointer coming in from outside is trusted only while it is live.
// Each module that hands out PDEVs keeps its own.
#pragma once

#include <mutex>
#include <unordered_set>

class LivePointerSet {
public:
    void Add(const void *p) {
        std::lock_guard lock(mutex_);
        live_.insert(p);
    }
    void Remove(const void *p) {
        std::lock_guard lock(mutex_);
        live_.erase(p);
    }
    bool Has(const void *p) const {
        std::lock_guard lock(mutex_);
        return live_.count(p) != 0;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_set<const void *> live_;
};
