#pragma once

#include <functional>
#include <memory>
#include <utility>

namespace tesslane {

// A window that is built the first time it is wanted. Most runs never open most windows, and
// building them (with the first measuring of any text, which loads the fonts) took about half
// of the time from start to the first answered query.
template <typename T>
class TOnDemand {
  public:
    using TBuild = std::function<std::unique_ptr<T>()>;

    TOnDemand() = default;
    explicit TOnDemand(TBuild build) : build_(std::move(build)) {}

    // Building on first use does not change what the holder stands for, so it is const.
    T* get() const {
        if (!window_ && build_) window_ = build_();
        return window_.get();
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    bool Built() const { return window_ != nullptr; }
    // Destroys the window, if built, and builds none again.
    void reset() {
        build_ = nullptr;
        window_.reset();
    }

  private:
    TBuild build_;
    mutable std::unique_ptr<T> window_;
};

}  // namespace tesslane
