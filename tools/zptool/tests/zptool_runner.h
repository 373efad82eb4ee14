// Runs the zptool program and captures what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"

namespace zptool_testing {

struct Result {
  int exitCode = -1;
  std::string out;  // stdout
  std::string err;  // stderr
};

// Runs zptool with the arguments in `cwd` (default: the caller's). Arguments are passed as they
// are, without a shell.
inline Result RunZptool(const std::vector<std::string>& args, const std::string& cwd = "") {
  testing_support::TempDir scratch;
  // A shell is the simplest way to split the two streams into files; quote for /bin/sh.
  auto shellQuote = [](const std::string& s) {
    std::string q = "'";
    for (char c : s)
      q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string command = "cd " + shellQuote(cwd.empty() ? "." : cwd) + " && " + shellQuote(ZPTOOL);
  for (const auto& a : args)
    command += " " + shellQuote(a);
  command +=
      " >" + shellQuote(scratch / "out") + " 2>" + shellQuote(scratch / "err") + " </dev/null";
  const int status = std::system(command.c_str());
  Result r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = scratch.Read("out");
  r.err = scratch.Read("err");
  return r;
}

}  // namespace zptool_testing
