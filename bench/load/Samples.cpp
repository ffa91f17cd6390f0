#include "load/Samples.h"

#include <algorithm>
#include <cmath>

namespace bench {

std::int64_t TSamples::Percentile(double share) {
    if (ns_.empty()) return 0;
    if (!sorted_) {
        std::sort(ns_.begin(), ns_.end());
        sorted_ = true;
    }
    // Nearest rank: the smallest sample with at least that share at or below it.
    const double rank = std::ceil(share * static_cast<double>(ns_.size()));
    const auto index = static_cast<std::size_t>(std::max(rank, 1.0)) - 1;
    return ns_[std::min(index, ns_.size() - 1)];
}

}  // namespace bench
