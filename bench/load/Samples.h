#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// Latencies of one run in nanoseconds, and their percentiles.
class TSamples {
  public:
    void Reserve(std::size_t n) { ns_.reserve(n); }
    void Add(std::int64_t ns) { ns_.push_back(ns); }
    std::size_t Count() const { return ns_.size(); }
    // Takes in another run's samples, so percentiles are over both.
    void Append(const TSamples& other) {
        ns_.insert(ns_.end(), other.ns_.begin(), other.ns_.end());
        sorted_ = false;
    }
    // The value below which the given share (0 to 1) of the samples lies; 0 without samples.
    std::int64_t Percentile(double share);

  private:
    std::vector<std::int64_t> ns_;
    bool sorted_ = false;
};

}  // namespace bench
