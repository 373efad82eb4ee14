// How one of our operations ended, where a bool would leave the reader to look up whether true
// meant success or failure. The caller's next step follows from it: go on, give up, or stop
// because the user (or the platform) asked to. Functions whose return convention is fixed
// elsewhere keep their own.
#pragma once

namespace base {

enum class [[nodiscard]] Outcome{
    kOk,
    kFailed,
    kCancelled,
};

}  // namespace base
