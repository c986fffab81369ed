#include "Client/Daemon/ControlManager/DescriptorSleeper.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

void DescriptorSleeper::Sleep(std::uint32_t milliseconds, int wake) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point const end = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    auto const left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return;
    // A negative descriptor (none could be made) is ignored by poll, which then only waits.
    pollfd watched{wake, POLLIN, 0};
    int const result = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (result > 0) return;
    if (result < 0 && errno != EINTR) return;
  }
}
