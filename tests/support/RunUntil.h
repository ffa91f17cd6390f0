#pragma once

#include <functional>

namespace tesslane::test {

// Runs the event loop until done() holds; false when timeoutMs passed first. done() is asked
// after every pass, so the wait ends as soon as it can; objects deleted later are deleted on the
// way, as in the program's own loop.
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000);

}  // namespace tesslane::test
