// A steady millisecond clock, the stand-in for GetTickCount.
#pragma once

#include <cstdint>

namespace os {

// Milliseconds since an arbitrary fixed point; never goes back.
std::uint64_t TickCount();
void SleepMs(std::uint32_t ms);

}  // namespace os
