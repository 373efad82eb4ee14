// NameId and Package::Find throughput. Find hashes the path and binary-searches the index, so it
// is shown beside FindId (the search alone) and NameId (the hash alone).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "package/name_id.h"
#include "package/package.h"
#include "package/package_writer.h"

namespace {

// Paths shaped like the client's, of exactly `length` bytes (at least 13): directories, then a
// numbered file name.
std::vector<std::string> ResourcePaths(std::size_t count, std::size_t length) {
  // Builds a head of directory names at least `length` bytes long, then cuts it so the 13-byte
  // tail added below lands exactly on `length`; for 40 that is 27 head bytes plus 13.
  std::string head = "Common\\General\\Login\\";
  while (head.size() < length)
    head += "Dir\\";
  head.resize(length - 13);
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char tail[32];
    // The tail is a backslash, 's', seven digits and ".tga", 13 bytes in all; taking i modulo
    // 10000000 keeps it at seven digits so the length stays exact.
    std::snprintf(tail, sizeof tail, "\\s%07zu.tga", i % 10000000);
    paths.push_back(head + tail);
  }
  return paths;
}

void NameIdThroughput(benchmark::State& state) {
  const auto paths = ResourcePaths(1024, static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    // Masking with 1023 cycles through the 1024 prepared paths without a division, which only
    // works because 1024 is a power of two.
    const std::string& path = paths[i++ & 1023];
    benchmark::DoNotOptimize(package::NameId(path));
    // Summing the path sizes lets SetBytesProcessed report hashing speed per byte, so the four
    // lengths can be compared.
    bytes += path.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
// Each argument is the path length in bytes handed to ResourcePaths.
BENCHMARK(NameIdThroughput)->Arg(16)->Arg(40)->Arg(100)->Arg(255);

// A package of `entries` paths; lookups alternate between present and absent paths.
struct Fixture {
  package::Package pkg;
  // 4096 lookup paths, cycled with a mask of 4095 in the timed loops.
  std::vector<std::string> lookups;

  explicit Fixture(std::size_t entries) {
    // Twice as many paths are made as are stored; only the even-indexed ones go into the package,
    // so the odd-indexed ones are known to be absent.
    const auto paths = ResourcePaths(entries * 2, 40);
    std::vector<package::StoredEntry> stored;
    for (std::size_t i = 0; i < entries; ++i)
      stored.push_back({*package::NameId(paths[2 * i]), "x", 0});
    const std::string bytes = package::LayOutPackage(package::PackageKind::kPlain, stored);
    pkg = package::LoadPackage(package::MemorySource(bytes), "bench.wdf");
    for (std::size_t i = 0; i < 4096; ++i)
      lookups.push_back(paths[(i * 7919) % paths.size()]);
  }
};

void FindThroughput(benchmark::State& state) {
  const Fixture f(static_cast<std::size_t>(state.range(0)));
  std::size_t i = 0, hits = 0;
  for (auto _ : state) {
    const auto found = f.pkg.Find(f.lookups[i++ & 4095]);
    hits += found.has_value();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  // With the alternation above this ratio should come out near 0.5; a different value means Find
  // disagrees with what was stored.
  state.counters["hit_ratio"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(FindThroughput)->Arg(1000)->Arg(100000)->Arg(1000000);

void FindIdThroughput(benchmark::State& state) {
  const Fixture f(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint32_t> ids;
  // The ids are hashed before the timed loop, so FindIdThroughput measures the index search alone.
  for (const auto& path : f.lookups)
    ids.push_back(*package::NameId(path));
  std::size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(f.pkg.FindId(ids[i++ & 4095]));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(FindIdThroughput)->Arg(1000)->Arg(100000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
