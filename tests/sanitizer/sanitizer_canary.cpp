// Makes one fault on purpose, named by the only argument: overflow, undefined or leak.
#include <climits>
#include <cstring>
#include <memory>

namespace {

int Overflow() {
    const auto bytes = std::make_unique<char[]>(8);
    volatile int past = 8;
    return bytes[static_cast<std::size_t>(past)];
}

int Undefined() {
    volatile int big = INT_MAX;
    volatile int one = 1;
    const int sum = big + one;
    return sum < 0 ? 3 : 4;
}

int Leak() {
    // Lost on purpose: the leak check must notice it.
    auto owner = std::make_unique<int[]>(16);
    owner[0] = 1;
    volatile int* const lost = owner.release();
    return lost[0] - 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    if (std::strcmp(argv[1], "overflow") == 0) return Overflow();
    if (std::strcmp(argv[1], "undefined") == 0) return Undefined();
    if (std::strcmp(argv[1], "leak") == 0) return Leak();
    return 2;
}
