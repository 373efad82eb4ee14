// zptool res cat NAME: a resource as the launcher finds it in the client directory.
#include <cstdio>

#include "package/resource_file.h"
#include "zptool/command.h"

namespace zptool {
namespace {

constexpr const char* kHelp =
    "usage: zptool res cat NAME\n"
    "\n"
    "Run in a client directory: prints the bytes of resource NAME (UTF-8, \"/\" or \"\\\") as the\n"
    "launcher finds it: the overlay package opt.wdf, then common\\general, common/common\\general\n"
    "and vezarir/common\\general, each as packages (with their continuations) before loose files.\n"
    "Exit 1 when it is not found.\n";

// The resource is looked up by name and copied to stdout in chunks of up to 64 KiB until Size()
// bytes are out. A read of zero bytes before then fails, and whatever was already written stays on
// stdout.
int Cat(const Args& args) {
  if (args.size() != 1) return Fail("usage: zptool res cat NAME");
  package::ResourceFile file;
  if (!file.Open(args[0])) return Fail("resource '" + args[0] + "' not found");
  char buffer[64 * 1024];
  std::int64_t left = file.Size();
  while (left > 0) {
    const std::size_t n = file.Read(buffer, sizeof buffer);
    if (n == 0) return Fail("cannot read resource '" + args[0] + "'");
    std::fwrite(buffer, 1, n, stdout);
    // Counting down by the bytes actually read lets a short read simply continue on the next pass.
    left -= static_cast<std::int64_t>(n);
  }
  return 0;
}

int Run(const Args& args) {
  if (WantsHelp(args)) return PrintHelp(kHelp);
  if (args.empty()) return Fail("res needs a subcommand: cat");
  if (args[0] == "cat") return Cat(Args(args.begin() + 1, args.end()));
  return Fail("unknown res subcommand '" + args[0] + "' (cat)");
}

const Registration kRegistration({"res", "resource lookup: cat", Run});

}  // namespace
}  // namespace zptool
