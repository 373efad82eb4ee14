// The "make" steps of zptool patch and zptool seed, for commands that build on them (publish).
// Each takes the arguments after the word "make" and behaves as that command does: its output
// lines, its "zptool: ..." failure line and its exit code.
#pragma once

#include "zptool/command.h"

namespace zptool {

int MakePatchArchive(const Args& args);  // zptool patch make
int MakeSeed(const Args& args);          // zptool seed make

}  // namespace zptool
