#include "shell/grants/recent_paths.h"

#include <algorithm>

namespace nurvo::grants {

void RecentPaths::insert(const PathKey& key) {
    if (set_.contains(key)) {
        // Renewal is the one walk of the queue; lookups stay hash lookups.
        std::erase(order_, key);
    } else {
        set_.insert(key);
    }
    order_.push_back(key);
    while (order_.size() > limit) {
        set_.erase(order_.front());
        order_.pop_front();
    }
}

bool RecentPaths::contains(const PathKey& key) const {
    return set_.contains(key);
}

}  // namespace nurvo::grants
