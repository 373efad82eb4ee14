// Patch application throughput: ApplyPatch over a whole archive of mixed ADDF and MODI sections
// against `bunzip2 -c > /dev/null` on the same bzip2 stream, in the same run.
//
//   patch_apply_bench [--mib N] [--rounds N]
//
// Builds, in a temporary client directory, an archive of at least N MiB of section data
// (default 256): about half ADDF sections (new files) and half MODI sections whose change
// records rewrite every other 32 KiB of an existing file. Before each round the client files
// are reset (not timed).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "bench_support.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "os/files.h"
#include "os/paths.h"
#include "patch/apply_patch.h"
#include "patch/change_records.h"
#include "patch/patch_archive_writer.h"

namespace {

using bench::Content;
using bench::Rng;
using bench::RunBunzip2;

using Clock = std::chrono::steady_clock;

// The same value is given to the archive writer and to ApplyPatch, and the installed version is
// set one below it so the patch applies.
constexpr std::uint32_t kVersion = 0x01020003;
constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::size_t kChunk = 32 * 1024;

// Records what Build wrote so that ResetClient can recreate, before every round, the base files
// the MODI sections change.
struct Plan {
  std::vector<std::pair<std::string, std::uint64_t>> modiBases;  // name, size (seeded by index)
  std::uint64_t dataBytes = 0;
  int addf = 0;
  int modi = 0;
};

// Seeding with 1000 plus the index gives the same bytes for the same base file in every round.
std::string BaseContent(std::size_t index, std::uint64_t size) {
  Rng rng{1000 + index};
  return Content(rng, size);
}

bool Build(const std::string& clientDir, std::uint64_t targetBytes, Plan& plan) {
  const std::string path = clientDir + "download/patch1.2.3.zr";
  std::FILE* archive = std::fopen(path.c_str(), "wb");
  std::FILE* stream = std::fopen((path + ".bz2").c_str(), "wb");
  if (!archive || !stream) return false;
  patch::PatchArchiveWriter writer(kVersion);
  Rng rng{42};
  bool headerDone = false;
  // Sends each batch of writer output whole to the archive and, after dropping the archive header
  // from the first batch only, to the .bz2 file, which therefore holds a bare stream bunzip2 can
  // read.
  auto drain = [&] {
    std::string bytes = writer.TakeOutput();
    std::fwrite(bytes.data(), 1, bytes.size(), archive);
    const std::size_t skip = headerDone ? 0 : patch::kArchiveHeaderSize;
    headerDone = true;
    std::fwrite(bytes.data() + skip, 1, bytes.size() - skip, stream);
  };
  int index = 0;
  while (plan.dataBytes < targetBytes) {
    // Each section's size lies between 64 KiB and 64 KiB plus 4 MiB minus one byte.
    const std::size_t size = 64 * 1024 + rng.Next() % (4 * 1024 * 1024);
    bool ok = false;
    // Even indices make ADDF sections and odd ones MODI, so the two kinds alternate and come out
    // about half each.
    if (index++ % 2 == 0) {
      const std::string name = "data/new" + std::to_string(plan.addf++) + ".dat";
      const std::string data = Content(rng, size);
      ok = writer.AddSection(patch::SectionTag::kAddf, 0, name, data);
      plan.dataBytes += data.size();
    } else {
      const std::string name = "res/old" + std::to_string(plan.modi) + ".dat";
      plan.modiBases.emplace_back(name, size);
      std::string records;
      // Only whole 32 KiB chunks are written, at 0, 64 KiB, 128 KiB and so on; a 100 KiB file gets
      // two records, since the third would reach past 100 KiB.
      for (std::size_t at = 0; at + kChunk <= size; at += 2 * kChunk)
        patch::AppendChangeRecord(records, at == 0 ? 0 : kChunk, Content(rng, kChunk));
      // A MODI section carries the base file's size; the same size is kept in modiBases, so
      // ResetClient writes a base of exactly that length.
      ok = writer.AddSection(patch::SectionTag::kModi, static_cast<std::uint32_t>(size), name,
                             records);
      // Only the record bytes count toward the target, not the size of the file being changed.
      plan.dataBytes += records.size();
      ++plan.modi;
    }
    if (!ok) return false;
    drain();
    std::fprintf(stderr, "\rbuilding the archive: %llu / %llu MiB",
                 static_cast<unsigned long long>(plan.dataBytes >> 20),
                 static_cast<unsigned long long>(targetBytes >> 20));
  }
  std::fputc('\n', stderr);
  // Finish may produce trailing output, so it is drained once more before the files are closed.
  const bool ok = writer.Finish();
  drain();
  // Checking fclose reports a buffered write that failed only when flushed.
  return ok && std::fclose(archive) == 0 && std::fclose(stream) == 0;
}

// Removes what a previous round created or changed under data and res and writes the MODI bases
// again, so each timed round starts from the same files.
bool ResetClient(const std::string& clientDir, const Plan& plan) {
  std::error_code ec;
  std::filesystem::remove_all(clientDir + "data", ec);
  std::filesystem::remove_all(clientDir + "res", ec);
  os::CreateDirectories(clientDir + "res");
  for (std::size_t i = 0; i < plan.modiBases.size(); ++i) {
    if (!os::WriteWholeFile(clientDir + plan.modiBases[i].first,
                            BaseContent(i, plan.modiBases[i].second)))
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = 256;
  int rounds = 2;
  // Options are read in pairs; a final argument without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--mib") {
      mib = std::strtoull(argv[i + 1], nullptr, 10);
    } else if (option == "--rounds") {
      rounds = std::atoi(argv[i + 1]);
    } else {
      std::fprintf(stderr, "usage: patch_apply_bench [--mib N] [--rounds N]\n");
      return 1;
    }
  }
  testing_support::TempDir scratch;
  // The trailing slash matters because directory and file names are joined by plain concatenation.
  app::clientDir = scratch.Path() + "/";
  app::downloadDir = app::clientDir + "download/";
  os::CreateDirectories(app::downloadDir);
  app::ScriptedPrompter prompter;  // no question is expected; any would be answered Cancel
  app::SetPrompter(&prompter);

  Plan plan;
  // Shifting by 20 turns MiB into bytes for Build's target.
  if (!Build(app::clientDir, mib << 20, plan)) {
    std::fprintf(stderr, "cannot build the archive (disk full?)\n");
    return 1;
  }
  patch::ApplyValues values;
  values.installed = kVersion - 1;

  double best = 1e300;
  double bestBunzip2 = 1e300;
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "round %d/%d: resetting the client files\n", round + 1, rounds);
    if (!ResetClient(app::clientDir, plan)) {
      std::fprintf(stderr, "cannot write the client files (disk full?)\n");
      return 1;
    }
    // Only ApplyPatch is inside the timed span; the file reset above and bunzip2 below are timed
    // separately or not at all.
    const auto start = Clock::now();
    const bool applied = patch::ApplyPatch("patch1.2.3.zr", kVersion, values);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double b = RunBunzip2(app::downloadDir + "patch1.2.3.zr.bz2");
    // Any question the prompter was asked counts as a failure, as does a failed apply or bunzip2
    // run.
    if (!applied || b < 0 || !prompter.Questions().empty()) {
      std::fprintf(stderr, "applying or bunzip2 failed; is bunzip2 installed?\n");
      return 1;
    }
    std::fprintf(stderr, "round %d/%d: ApplyPatch %.2f s, bunzip2 %.2f s\n", round + 1, rounds,
                 seconds, b);
    // Each tool keeps its best round, so one slow round from other machine load does not skew the
    // figures.
    best = std::min(best, seconds);
    bestBunzip2 = std::min(bestBunzip2, b);
  }
  std::error_code ec;
  // When the size cannot be read, the compressed figure prints as 0.
  const auto compressed = std::filesystem::file_size(app::downloadDir + "patch1.2.3.zr.bz2", ec);
  std::printf("archive: %d ADDF, %d MODI, %.1f MiB of section data, %.1f MiB compressed\n",
              plan.addf, plan.modi, plan.dataBytes / kMiB, ec ? 0.0 : compressed / kMiB);
  std::printf("ApplyPatch:                %.2f s  %.1f MiB/s (best of %d)\n", best,
              plan.dataBytes / kMiB / best, rounds);
  std::printf("bunzip2 -c > /dev/null:    %.2f s  %.1f MiB/s (best of %d)\n", bestBunzip2,
              plan.dataBytes / kMiB / bestBunzip2, rounds);
  // A value above 1 means ApplyPatch took longer than bunzip2 alone.
  std::printf("time ratio (ApplyPatch / bunzip2): %.3f\n", best / bestBunzip2);
  // The prompter is unregistered before the local object it points to is destroyed.
  app::SetPrompter(nullptr);
  return 0;
}
