// Shared by the patch benchmarks: reproducible game-like content and the bunzip2 baseline.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace bench {

// A small reproducible generator: the same seed gives the same archive in every run.
struct Rng {
  std::uint64_t state;
  std::uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(state >> 33);
  }
};

// Content that compresses about as well as a game's files: words, numbers and stretches of
// noise, so that bzip2 does real work in both directions.
inline std::string Content(Rng& rng, std::size_t size) {
  static const char* const kWords[] = {"texture", "model", "scene", "npc",    "quest",
                                       "item",    "skill", "map",   "effect", "sound",
                                       "0x3f",    "\r\n",  "=",     "[",      "]"};
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    const std::uint32_t r = rng.Next();
    if (r % 16 == 0) {
      for (int i = 0; i < 64; ++i)
        out += static_cast<char>(rng.Next());
    } else {
      out += kWords[r % (sizeof kWords / sizeof *kWords)];
      out += std::to_string(r % 1000);
      out += ' ';
    }
  }
  out.resize(size);
  return out;
}

// Seconds `bunzip2 -c STREAM > /dev/null` takes, or -1 when it fails.
inline double RunBunzip2(const std::string& streamPath) {
  const std::string command = "bunzip2 -c '" + streamPath + "' > /dev/null";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

}  // namespace bench
