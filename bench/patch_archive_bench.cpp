// Patch archive reading throughput: BzUpdateHelper over a whole archive against
// `bunzip2 -c > /dev/null` on the same bzip2 stream, in the same run.
//
//   patch_archive_bench [--mib N] [--rounds N] [--archive PATH]
//
// Builds an archive of at least N MiB of section data (default 256) in a temporary folder, or
// reuses PATH when it exists (PATH.bz2 holds the same stream without the 12-byte header).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "bench_support.h"
#include "os/paths.h"
#include "patch/bz_update_helper.h"
#include "patch/patch_archive_writer.h"

namespace {

using bench::Content;
using bench::Rng;
using bench::RunBunzip2;

using Clock = std::chrono::steady_clock;

// The writer and helper.Open both receive this value, so the archive read back carries the version
// the helper is told to expect.
constexpr std::uint32_t kVersion = 0x01020003;
constexpr double kMiB = 1024.0 * 1024.0;

// Draws 70 of every 100 sections from 1 KiB to 65 KiB, 25 from 64 KiB to about 2 MiB, and 5 from 4
// MiB to 32 MiB, so small and very large sections are both exercised.
std::size_t SectionSize(Rng& rng) {
  const std::uint32_t r = rng.Next() % 100;
  if (r < 70) return 1024 + rng.Next() % (64 * 1024);
  if (r < 95) return 64 * 1024 + rng.Next() % (2 * 1024 * 1024);
  return 4 * 1024 * 1024 + rng.Next() % (28 * 1024 * 1024);
}

// Builds an archive of ADDF sections only; otherwise it matches the patch apply benchmark's
// builder, including the stripped header in the .bz2 copy.
bool Build(const std::string& path, std::uint64_t targetBytes) {
  std::FILE* archive = std::fopen(path.c_str(), "wb");
  std::FILE* stream = std::fopen((path + ".bz2").c_str(), "wb");
  if (!archive || !stream) return false;
  patch::PatchArchiveWriter writer(kVersion);
  Rng rng{42};
  std::uint64_t total = 0;
  bool headerDone = false;
  int index = 0;
  auto drain = [&] {
    std::string bytes = writer.TakeOutput();
    std::fwrite(bytes.data(), 1, bytes.size(), archive);
    std::size_t skip = headerDone ? 0 : patch::kArchiveHeaderSize;
    headerDone = true;
    std::fwrite(bytes.data() + skip, 1, bytes.size() - skip, stream);
  };
  // The loop stops once the target is reached, so the archive exceeds it by up to one section.
  while (total < targetBytes) {
    const std::string data = Content(rng, SectionSize(rng));
    const std::string name = "data/file" + std::to_string(index++) + ".wdf";
    if (!writer.AddSection(patch::SectionTag::kAddf, 0, name, data)) return false;
    total += data.size();
    drain();
    std::fprintf(stderr, "\rbuilding the archive: %llu / %llu MiB",
                 static_cast<unsigned long long>(total >> 20),
                 static_cast<unsigned long long>(targetBytes >> 20));
  }
  std::fputc('\n', stderr);
  const bool ok = writer.Finish();
  drain();
  return ok && std::fclose(archive) == 0 && std::fclose(stream) == 0;
}

// One timed pass over the archive; sections and bytes are what was read before the pass ended.
struct ReadResult {
  double seconds = 0;
  std::uint64_t bytes = 0;  // decompressed: section heads and data
  int sections = 0;
  bool ok = false;
};

// The timing includes Open, so opening the archive counts toward the helper's figure.
ReadResult ReadWithHelper(const std::string& path) {
  ReadResult r;
  const auto start = Clock::now();
  patch::BzUpdateHelper helper;
  if (!helper.Open(kVersion, std::string(os::FileName(path)), path)) {
    std::fprintf(stderr, "%s\n", helper.ErrorText().c_str());
    return r;
  }
  while (auto s = helper.ReadSection()) {
    // Each section is counted as 16 bytes of head besides its name and data.
    r.bytes += 16 + s->nameLength + s->data.size();
    ++r.sections;
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // ReadSection also stops on an error, so success requires the helper to be at the archive's end.
  r.ok = helper.AtEnd();
  if (!r.ok) std::fprintf(stderr, "%s\n", helper.ErrorText().c_str());
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = 256;
  int rounds = 3;
  std::string archivePath;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--mib") {
      mib = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--rounds") {
      rounds = std::atoi(argv[i + 1]);
    } else if (option == "--archive") {
      archivePath = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: patch_archive_bench [--mib N] [--rounds N] [--archive PATH]\n");
      return 1;
    }
  }
  testing_support::TempDir scratch;
  // A path given with --archive lies outside the scratch folder, so an archive built there
  // survives to later runs.
  if (archivePath.empty()) archivePath = scratch / "patch1.2.3.zr";
  // An existing pair is reused as it is, even when --mib asks for another size; it is rebuilt only
  // when either file is missing.
  if (!os::PathExists(archivePath) || !os::PathExists(archivePath + ".bz2")) {
    if (!Build(archivePath, mib << 20)) {
      std::fprintf(stderr, "cannot build %s (disk full?)\n", archivePath.c_str());
      return 1;
    }
  }

  double best = 1e300;
  double bestBunzip2 = 1e300;
  // Every round reads the same file, so the last round's section and byte counts describe the
  // archive.
  ReadResult last;
  for (int round = 0; round < rounds; ++round) {
    last = ReadWithHelper(archivePath);
    const double b = RunBunzip2(archivePath + ".bz2");
    if (!last.ok || b < 0) {
      std::fprintf(stderr, "a read failed; is bunzip2 installed?\n");
      return 1;
    }
    std::fprintf(stderr, "round %d/%d: BzUpdateHelper %.2f s, bunzip2 %.2f s\n", round + 1, rounds,
                 last.seconds, b);
    best = std::min(best, last.seconds);
    bestBunzip2 = std::min(bestBunzip2, b);
  }
  std::error_code ec;
  const auto compressed = std::filesystem::file_size(archivePath + ".bz2", ec);
  std::printf("archive: %d sections, %.1f MiB decompressed, %.1f MiB compressed\n", last.sections,
              last.bytes / kMiB, ec ? 0.0 : compressed / kMiB);
  std::printf("BzUpdateHelper:            %.2f s  %.1f MiB/s (best of %d)\n", best,
              last.bytes / kMiB / best, rounds);
  std::printf("bunzip2 -c > /dev/null:    %.2f s  %.1f MiB/s (best of %d)\n", bestBunzip2,
              last.bytes / kMiB / bestBunzip2, rounds);
  // Both tools read the same bytes, so dividing bunzip2's time by the helper's gives the
  // throughput ratio; above 1, the helper is faster.
  std::printf("throughput ratio (BzUpdateHelper / bunzip2): %.3f\n", bestBunzip2 / best);
  return 0;
}
