#pragma once
// A bounded set of path keys that remembers the order of insertion: inserting a key already
// held makes it the newest, and beyond `limit` keys the oldest is forgotten.

#include <cstddef>
#include <deque>
#include <unordered_set>

#include "shell/grants/path_key.h"

namespace nurvo::grants {

class RecentPaths {
  public:
    static constexpr std::size_t limit = 4096;

    void insert(const PathKey& key);
    // Does not renew the key.
    bool contains(const PathKey& key) const;
    std::size_t size() const noexcept { return set_.size(); }

  private:
    std::deque<PathKey> order_;  // oldest first; each key once
    std::unordered_set<PathKey, PathKeyHash> set_;
};

}  // namespace nurvo::grants
