#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>

namespace tesslane::test {

// While it lives, the calling thread is held to file permissions as an ordinary user is, even
// when the tests run as the superuser: its power to override them is set aside and given back
// at the end. Without that power nothing changes.
class TWithoutFileOverride {
  public:
    TWithoutFileOverride() {
        if (::syscall(SYS_capget, &header_, saved_.data()) != 0) return;
        auto lowered = saved_;
        for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[0].effective &= ~(1u << cap);
        lowered_ = ::syscall(SYS_capset, &header_, lowered.data()) == 0;
    }
    ~TWithoutFileOverride() {
        if (lowered_) ::syscall(SYS_capset, &header_, saved_.data());
    }
    TWithoutFileOverride(const TWithoutFileOverride&) = delete;
    TWithoutFileOverride& operator=(const TWithoutFileOverride&) = delete;

  private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    std::array<__user_cap_data_struct, 2> saved_{};
    bool lowered_ = false;
};

}  // namespace tesslane::test
