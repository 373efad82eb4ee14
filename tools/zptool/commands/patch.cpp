// zptool patch make|list|apply: builds a patch archive from two directory trees, lists one, and
// applies one to a client directory.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/log_file.h"
#include "core/client_directory.h"
#include "core/settings.h"
#include "core/startup_state.h"
#include "core/user_prompt.h"
#include "os/encoding.h"
#include "os/files.h"
#include "os/paths.h"
#include "patch/apply_patch.h"
#include "patch/bz_update_helper.h"
#include "patch/change_records.h"
#include "patch/patch_archive_writer.h"
#include "patch/patch_lists.h"
#include "patch/patch_ui.h"
#include "zptool/command.h"
#include "zptool/commands/make_commands.h"

namespace zptool {
namespace {

namespace fs = std::filesystem;

// The general help, printed for "zptool patch --help" or when --help comes before any subcommand
// word; each subcommand prints its own text below.
constexpr const char* kHelp =
    "usage: zptool patch make --version X.Y.Z [--magic DU1X|ZB1X] OLDDIR NEWDIR OUT\n"
    "       zptool patch list --version X.Y.Z ARCHIVE\n"
    "       zptool patch apply --client DIR --version X.Y.Z NAME [--answer retry|cancel]\n"
    "\n"
    "zptool patch make --help, zptool patch list --help, zptool patch apply --help: details of\n"
    "each.\n";

constexpr const char* kMakeHelp =
    "usage: zptool patch make --version X.Y.Z [--magic DU1X|ZB1X] OLDDIR NEWDIR OUT\n"
    "\n"
    "Writes to OUT a patch archive for version X.Y.Z that turns the files of OLDDIR into those of\n"
    "NEWDIR. A new file is an ADDF section with its whole content; a changed file is a MODI\n"
    "section of change records (runs of equal bytes skipped, one record per run of changed\n"
    "bytes, the new length set) unless that is not smaller than the file, then an ADDF section.\n"
    "Unchanged files are left out. Files that NEWDIR no longer has go into a del_list.txt\n"
    "section. NEWDIR's update.ini, when it has one, is always written, whole, as the last\n"
    "section, so that the version it records changes only after everything else.\n"
    "Paths are compared ignoring case, as the client's file system does; names are stored in\n"
    "GBK with \"/\" separators. --magic picks the header magic (default DU1X).\n"
    "Prints one summary line.\n";

constexpr const char* kListHelp =
    "usage: zptool patch list --version X.Y.Z ARCHIVE\n"
    "\n"
    "Reads ARCHIVE as the launcher does (its header must carry version X.Y.Z) and prints one\n"
    "line per section: the tag (ADDF, MODI, or 8 hex digits for any other), the name in UTF-8,\n"
    "the data length and the new length. Then the archive's delete list, one \"del PATH\" line\n"
    "each, and its move list, one \"move SOURCE >> DIRECTORY\" line each. Name bytes that are\n"
    "not GBK text are shown as \\xNN.\n";

constexpr const char* kApplyHelp =
    "usage: zptool patch apply --client DIR --version X.Y.Z NAME [--answer retry|cancel]\n"
    "\n"
    "Applies DIR/download/NAME, a patch archive of version X.Y.Z, to the client directory DIR\n"
    "with the launcher's own code: the settings (update.ini, res.ini, vmres/res.ini) and the\n"
    "resource sets present are read from DIR as the launcher reads them, no sub-version is asked\n"
    "for. Every question the launcher would ask (a locked file: retry or cancel) gets --answer\n"
    "(default cancel); every other box gets its cancelling answer. Questions, status lines and\n"
    "the launcher's log lines go to stderr. Exits 0 when the archive was applied.\n";

// Options before, between or after the positional arguments.
struct Parsed {
  // Keyed by the option with its dashes; a repeated option keeps its last value.
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
};

// Any argument longer than two characters that starts with "--" is an option and takes the next
// argument as its value, even one that itself starts with "--"; "--" alone and "-x" are
// positional. For example {"a", "--version", "1.2.3", "b"} gives options {"--version": "1.2.3"}
// and positional {"a", "b"}. An option not in `known`, or one with nothing after it, fails with
// `error` set.
std::optional<Parsed> ParseArgs(const Args& args, const std::vector<std::string>& known,
                                std::string& error) {
  Parsed parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      bool isKnown = false;
      for (const auto& k : known)
        isKnown = isKnown || k == a;
      if (!isKnown) {
        error = "unknown option " + a;
        return std::nullopt;
      }
      if (i + 1 == args.size()) {
        error = a + " needs a value";
        return std::nullopt;
      }
      // The pre-increment consumes the value, so the loop does not read it again as an argument.
      parsed.options[a] = args[++i];
    } else {
      parsed.positional.push_back(a);
    }
  }
  return parsed;
}

std::optional<app::PackedVersion> VersionOption(const Parsed& parsed, std::string& error) {
  auto it = parsed.options.find("--version");
  if (it == parsed.options.end()) {
    error = "--version X.Y.Z is required";
    return std::nullopt;
  }
  // A result of 0 is refused, so 0.0.0 is rejected along with text that does not pack as a
  // version.
  const app::PackedVersion version = app::PackVersion(it->second);
  if (version == 0) {
    error = "'" + it->second + "' is not a version X.Y.Z (and not 0.0.0)";
    return std::nullopt;
  }
  return version;
}

// A name for a line of output: UTF-8 when the bytes are GBK text without control characters,
// else printable ASCII with every other byte as \xNN.
std::string Printable(std::string_view gbk) {
  // Plain output needs both a successful GBK decode and no control byte; bytes of 0x80 and up
  // pass, since GBK's two-byte characters use them.
  auto utf8 = os::GbkToUtf8(gbk);
  bool plain = utf8.has_value();
  for (char c : gbk)
    plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
  if (plain) return *utf8;
  std::string out;
  for (char c : gbk) {
    const auto b = static_cast<unsigned char>(c);
    // The backslash is escaped as well, so every backslash in the fallback starts an \xNN escape
    // and the text reads back unambiguously: bytes 41 5C FF show as A\x5c\xff.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      out += app::Format("\\x%02x", b);
    }
  }
  return out;
}

std::string TagText(patch::SectionTag tag) {
  if (tag == patch::SectionTag::kAddf) return "ADDF";
  if (tag == patch::SectionTag::kModi) return "MODI";
  // Any other tag is printed as its raw 32-bit value in hex, always 8 digits.
  return app::Format("%08x", static_cast<std::uint32_t>(tag));
}

// Error texts may span lines; Fail promises one line, so newlines become spaces.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

int List(const Args& args) {
  if (WantsHelp(args)) return PrintHelp(kListHelp);
  std::string error;
  const auto parsed = ParseArgs(args, {"--version"}, error);
  if (!parsed) return Fail(error + " (see zptool patch list --help)");
  const auto version = VersionOption(*parsed, error);
  if (!version) return Fail(error + " (see zptool patch list --help)");
  if (parsed->positional.size() != 1)
    return Fail("patch list needs one ARCHIVE (see zptool patch list --help)");
  const std::string& path = parsed->positional[0];
  // Messages name the archive by its file name alone, not by the path given.
  const std::string displayName(os::FileName(path));

  patch::BzUpdateHelper helper;
  if (!helper.Open(*version, displayName, path)) {
    std::string reason = OneLine(helper.ErrorText());
    // When opening fails on a header whose magic is DU1X or ZB1X but whose version differs from
    // --version, the hint names the header's version. An archive built for 1.2.4 and listed with
    // --version 1.2.3 gets "(the header says 1.2.4; list it with --version 1.2.4)".
    if (helper.Header()[1] != *version && !reason.empty() && os::IsRegularFile(path) &&
        (helper.Header()[0] == static_cast<std::uint32_t>(patch::ArchiveMagic::kDu1x) ||
         helper.Header()[0] == static_cast<std::uint32_t>(patch::ArchiveMagic::kZb1x))) {
      reason += " (the header says " + app::VersionText(helper.Header()[1]) +
                "; list it with --version " + app::VersionText(helper.Header()[1]) + ")";
    }
    return Fail(reason);
  }
  patch::DeleteList deletes;
  patch::MoveList moves;
  std::string out;
  // Progress goes to stderr only when it is a terminal, so captured output carries no carriage
  // returns or escape codes.
  const bool showProgress = isatty(STDERR_FILENO) != 0;
  std::uint64_t sections = 0;
  std::uint64_t bytes = 0;
  while (auto section = helper.ReadSection()) {
    bytes += section->data.size();
    // The line is redrawn every 16 sections; bytes >> 20 is whole MiB, so 3 MiB plus a few bytes
    // shows as 3.
    if (showProgress && ++sections % 16 == 0)
      std::fprintf(stderr, "\r%llu sections, %llu MiB\x1b[K",
                   static_cast<unsigned long long>(sections),
                   static_cast<unsigned long long>(bytes >> 20));
    out += app::Format("%s %s %u %u\n", TagText(section->tag).c_str(),
                       Printable(section->name).c_str(),
                       static_cast<unsigned>(section->data.size()), section->newLength);
    // A later list section replaces an earlier one, as when the archive is applied.
    if (patch::IsDeleteListName(section->name)) patch::ParseDeleteList(*section, deletes);
    if (patch::IsMoveListName(section->name)) patch::ParseMoveList(*section, moves);
  }
  // Clears the progress line before the listing goes to stdout, which may share the terminal.
  if (showProgress) std::fputs("\r\x1b[K", stderr);
  // Section lines are printed even when reading stopped early, so a damaged archive still shows
  // what was read before the failure line.
  std::fputs(out.c_str(), stdout);
  if (!helper.AtEnd()) {
    return Fail(displayName + ": " + OneLine(helper.ErrorText()) +
                " (the archive is damaged or cut short; fetch or build it again)");
  }
  // Delete and move lines come only after a complete read, since a later list section could still
  // replace them.
  out.clear();
  for (const auto& d : deletes)
    out += "del " + Printable(d) + "\n";
  for (const auto& m : moves)
    out += "move " + Printable(m.source) + " >> " + Printable(m.destinationDirectory) + "\n";
  std::fputs(out.c_str(), stdout);
  return 0;
}

// ---- make ----

struct TreeFile {
  std::string relative;  // UTF-8, "/" separators
  std::string path;
};

// Folds byte by byte through std::tolower, so multibyte UTF-8 characters are not folded as units;
// these keys decide which paths count as the same file.
std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every regular file below `root`, keyed by its relative path folded to lower case.
bool ListTree(const std::string& root, std::map<std::string, TreeFile>& files, std::string& error) {
  // An error from the iterator or from fs::relative ends the loop and is reported after it.
  std::error_code ec;
  fs::recursive_directory_iterator it(root, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    // generic_string gives "/" separators whatever the platform, matching the names the archive
    // stores.
    const std::string relative = fs::relative(it->path(), root, ec).generic_string();
    if (ec) break;
    // emplace never replaces, so a second path folding to the same key is caught here:
    // "Data/A.txt" and "data/a.txt" both fold to "data/a.txt".
    auto [slot, added] = files.emplace(FoldCase(relative), TreeFile{relative, it->path()});
    if (!added) {
      error = "'" + slot->second.relative + "' and '" + relative + "' in " + root +
              " differ only in case; the client's file system cannot hold both";
      return false;
    }
  }
  if (ec) {
    error = "cannot read the tree " + root + ": " + ec.message();
    return false;
  }
  return true;
}

// Writes the archive to a file beside OUT and renames it into place at the end, so that a failed
// run never leaves a half archive under the final name.
class ArchiveFile {
 public:
  // The temporary is OUT with ".part" appended, in the same directory, so the final rename stays
  // on one file system.
  explicit ArchiveFile(std::string out) : out_(std::move(out)), temp_(out_ + ".part") {}
  // A file that is still open means Commit was never reached: the partial archive is closed and
  // removed.
  ~ArchiveFile() {
    if (file_) {
      std::fclose(file_);
      os::DeleteFile(temp_);
    }
  }
  bool Open() {
    file_ = std::fopen(temp_.c_str(), "wbe");
    return file_ != nullptr;
  }
  bool Write(const std::string& bytes) {
    // The byte count is kept whether or not fwrite succeeds; it is read only for the summary of a
    // run that succeeded.
    written_ += bytes.size();
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  }
  bool Commit() {
    // fclose flushes buffered bytes, so a late write error shows up here; only after a clean close
    // does the rename replace OUT.
    const bool closed = std::fclose(file_) == 0;
    // Cleared at once so the destructor does not close the stream a second time.
    file_ = nullptr;
    if (closed && std::rename(temp_.c_str(), out_.c_str()) == 0) return true;
    os::DeleteFile(temp_);
    return false;
  }
  std::uint64_t Written() const { return written_; }
  const std::string& TempPath() const { return temp_; }

 private:
  std::string out_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  std::uint64_t written_ = 0;
};

struct Tally {
  int addf = 0;
  int modi = 0;
  int deleted = 0;
};

// Lists both trees, then writes sections in this order: each new or changed file, the delete list,
// and update.ini last. Finish closes the archive and Commit renames it into place. Any failure
// returns through Fail, and the ArchiveFile destructor removes the partial file.
int Make(const Args& args) {
  if (WantsHelp(args)) return PrintHelp(kMakeHelp);
  std::string error;
  const auto parsed = ParseArgs(args, {"--version", "--magic"}, error);
  if (!parsed) return Fail(error + " (see zptool patch make --help)");
  const auto version = VersionOption(*parsed, error);
  if (!version) return Fail(error + " (see zptool patch make --help)");
  patch::PatchArchiveWriter::Options options;
  if (auto it = parsed->options.find("--magic"); it != parsed->options.end()) {
    if (it->second == "DU1X") {
      options.magic = patch::ArchiveMagic::kDu1x;
    } else if (it->second == "ZB1X") {
      options.magic = patch::ArchiveMagic::kZb1x;
    } else {
      return Fail("--magic is DU1X or ZB1X, not '" + it->second + "'");
    }
  }
  if (parsed->positional.size() != 3)
    return Fail("patch make needs OLDDIR NEWDIR OUT (see zptool patch make --help)");
  const std::string& oldDir = parsed->positional[0];
  const std::string& newDir = parsed->positional[1];
  const std::string& outPath = parsed->positional[2];
  for (const auto* dir : {&oldDir, &newDir})
    if (!os::IsDirectory(*dir)) return Fail(*dir + " is not a directory");

  std::map<std::string, TreeFile> oldFiles, newFiles;
  // The second listing runs only if the first succeeds, so `error` holds the first failure.
  if (!ListTree(oldDir, oldFiles, error) || !ListTree(newDir, newFiles, error)) return Fail(error);

  ArchiveFile file(outPath);
  if (!file.Open()) return Fail("cannot create " + file.TempPath() + " (is the folder writable?)");
  patch::PatchArchiveWriter writer(*version, options);
  const bool showProgress = isatty(STDERR_FILENO) != 0;
  Tally tally;

  // Returns no name and sets `error` when the UTF-8 path has no GBK form; callers pass `error` to
  // Fail.
  auto gbkName = [&](const std::string& relative) -> std::optional<std::string> {
    auto gbk = os::Utf8ToGbk(relative);
    if (!gbk) error = "the name '" + relative + "' has no GBK form; rename it";
    return gbk;
  };
  // Each section is added to the writer, and its output so far goes straight to the temporary
  // file; the first failure of either sets `error`.
  auto write = [&](patch::SectionTag tag, std::uint32_t newLength, const std::string& name,
                   const std::string& data) {
    if (!writer.AddSection(tag, newLength, name, data)) {
      error = writer.ErrorText();
      return false;
    }
    if (!file.Write(writer.TakeOutput())) {
      error = "cannot write " + file.TempPath() + " (is the disk full?)";
      return false;
    }
    return true;
  };
  // Adds the section that turns the old content (if any) into the file's new content.
  auto addFile = [&](const TreeFile& newFile, const TreeFile* oldFile, bool whole) {
    const auto name = gbkName(newFile.relative);
    if (!name) return false;
    const auto content = os::ReadWholeFile(newFile.path);
    if (!content) {
      error = "cannot read " + newFile.path;
      return false;
    }
    // The section's new length is a 32-bit value, so 0xFFFFFFFF bytes is the largest file an
    // archive can hold.
    if (content->size() > 0xFFFFFFFFu) {
      error = newFile.path + " is 4 GiB or larger; an archive cannot hold it";
      return false;
    }
    std::optional<std::string> before;
    if (oldFile) {
      before = os::ReadWholeFile(oldFile->path);
      if (!before) {
        error = "cannot read " + oldFile->path;
        return false;
      }
      if (*before == *content && !whole) return true;
    }
    patch::FileChange change;
    if (before && !whole) {
      change = patch::ChooseFileChange(*before, *content);
    } else {
      change.newLength = static_cast<std::uint32_t>(content->size());
      change.data = *content;
    }
    // Counts by the tag that was actually chosen, so a changed file written whole is counted as
    // ADDF.
    ++(change.tag == patch::SectionTag::kModi ? tally.modi : tally.addf);
    return write(change.tag, change.newLength, *name, change.data);
  };

  // A file under a list's name would be read as that list when the archive is applied.
  for (const auto reserved : {patch::kDeleteListName, patch::kMoveListName}) {
    if (auto it = newFiles.find(std::string(reserved)); it != newFiles.end())
      return Fail(newDir + " holds " + it->second.relative +
                  ", a name archives keep for their lists; rename or remove it");
  }
  const TreeFile* updateIni = nullptr;
  std::size_t done = 0;
  // The map is ordered by folded key, so sections follow the sorted lower-case paths: "B.dat"
  // comes after "a.dat", though "B" sorts before "a" in ASCII.
  for (const auto& [key, newFile] : newFiles) {
    if (showProgress)
      std::fprintf(stderr, "\r[%zu/%zu] %s\x1b[K", ++done, newFiles.size(),
                   newFile.relative.c_str());
    // Only update.ini at the top of the tree is held back; one in a subdirectory has a longer key
    // and goes out in order.
    if (key == "update.ini") {
      updateIni = &newFile;
      continue;
    }
    auto old = oldFiles.find(key);
    if (!addFile(newFile, old == oldFiles.end() ? nullptr : &old->second, false))
      return Fail(error);
  }
  if (showProgress) std::fputs("\r\x1b[K", stderr);

  patch::DeleteList deletes;
  // Deleted files are the old keys missing from the new tree, named by their old spelling in GBK.
  for (const auto& [key, oldFile] : oldFiles) {
    if (newFiles.count(key) != 0) continue;
    const auto name = gbkName(oldFile.relative);
    if (!name) return Fail(error);
    deletes.push_back(*name);
  }
  if (!deletes.empty()) {
    tally.deleted = static_cast<int>(deletes.size());
    // The delete list is written as an ADDF section with new length 0 and counted with the ADDF
    // sections in the summary.
    ++tally.addf;
    if (!write(patch::SectionTag::kAddf, 0, std::string(patch::kDeleteListName),
               patch::DeleteListText(deletes)))
      return Fail(error);
  }
  if (updateIni) {
    auto old = oldFiles.find("update.ini");
    // With `whole` set, update.ini is written even when it did not change.
    if (!addFile(*updateIni, old == oldFiles.end() ? nullptr : &old->second, true))
      return Fail(error);
  }
  if (!writer.Finish()) return Fail(writer.ErrorText());
  // Whatever Finish produced is taken and written before the commit.
  if (!file.Write(writer.TakeOutput()) || !file.Commit())
    return Fail("cannot write " + outPath + " (is the disk full or the folder read-only?)");

  // The byte total is everything handed to the file over the run.
  std::printf("%s: version %s, %d ADDF, %d MODI, %d deleted, %llu bytes\n", outPath.c_str(),
              app::VersionText(*version).c_str(), tally.addf, tally.modi, tally.deleted,
              static_cast<unsigned long long>(file.Written()));
  return 0;
}

// Answers every retry question with the chosen button and prints each question.
class AnsweringPrompter : public app::Prompter {
 public:
  explicit AnsweringPrompter(int retryAnswer) : retryAnswer_(retryAnswer) {}
  // MB_TYPEMASK keeps the button set from `type`; only retry/cancel boxes get the chosen answer,
  // and every other box gets DefaultAnswer. The printed label says cancel for any answer other
  // than IDRETRY and IDOK.
  int Ask(const std::string& text, const std::string& caption, unsigned type) override {
    const bool retryQuestion = (type & app::MB_TYPEMASK) == app::MB_RETRYCANCEL;
    const int answer = retryQuestion ? retryAnswer_ : app::DefaultAnswer(type);
    std::fprintf(stderr, "[%s] %s\n(answered %s)\n", caption.c_str(), text.c_str(),
                 answer == app::IDRETRY ? "retry"
                 : answer == app::IDOK  ? "ok"
                                        : "cancel");
    return answer;
  }

 private:
  int retryAnswer_;
};

int Apply(const Args& args) {
  if (WantsHelp(args)) return PrintHelp(kApplyHelp);
  std::string error;
  const auto parsed = ParseArgs(args, {"--client", "--version", "--answer"}, error);
  if (!parsed) return Fail(error + " (see zptool patch apply --help)");
  const auto version = VersionOption(*parsed, error);
  if (!version) return Fail(error + " (see zptool patch apply --help)");
  if (parsed->positional.size() != 1)
    return Fail("patch apply needs one NAME (see zptool patch apply --help)");
  const auto client = parsed->options.find("--client");
  if (client == parsed->options.end())
    return Fail("patch apply needs --client DIR (see zptool patch apply --help)");
  const auto answerOption = parsed->options.find("--answer");
  const std::string answer =
      answerOption == parsed->options.end() ? "cancel" : answerOption->second;
  if (answer != "retry" && answer != "cancel") return Fail("--answer must be retry or cancel");
  if (!os::IsDirectory(client->second)) return Fail("no client directory " + client->second);

  std::error_code ec;
  // Normalized to an absolute path with a trailing "/", since the globals below are built by
  // appending: client "c" run from /tmp gives clientDir "/tmp/c/" and downloadDir
  // "/tmp/c/download/".
  std::string dir = fs::absolute(client->second, ec).lexically_normal().generic_string();
  if (dir.empty() || dir.back() != '/') dir += '/';
  app::clientDir = dir;
  app::downloadDir = dir + "download/";
  app::clientType = app::DetectClientType(app::clientDir);
  // A type of 0 means none was detected; the classic resource layout is used then.
  if (app::clientType == 0) app::clientType = app::kClassicResources;
  // Called after clientDir and clientType are set, so the cached versions belong to this client.
  app::RefreshCachedVersions();

  // The launcher's log lines are shown once the archive is done; the client directory gets no
  // log file of ours.
  std::string logRoot = os::TempDirectory() + "zptool_apply_XXXXXX";
  // mkdtemp fills in the six X's in place, which writing through data() of a non-const string
  // allows.
  if (::mkdtemp(logRoot.data()) == nullptr) return Fail("cannot create a temporary directory");
  // Removes the temporary log directory on every return from here on, failures included.
  struct Remover {
    std::string path;
    ~Remover() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removeLogRoot{logRoot};
  // The log is read back below from logRoot/Log/zezaza.log and copied to stderr after applying.
  app::ProcessLogger().Open(logRoot, "zezaza.log");
  app::SetLogSink(&app::ProcessLogger());
  AnsweringPrompter prompter(answer == "retry" ? app::IDRETRY : app::IDCANCEL);
  app::SetPrompter(&prompter);
  patch::SetStatusHandler(
      [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });

  const bool applied = patch::ApplyPatch(parsed->positional[0], *version);

  // The prompter is a local object, so its pointer is cleared before the function returns.
  patch::SetStatusHandler(nullptr);
  app::SetPrompter(nullptr);
  // A missing log reads as empty, so nothing is printed for it.
  const std::string log = os::ReadWholeFile(logRoot + "/Log/zezaza.log").value_or("");
  std::fputs(log.c_str(), stderr);
  if (!applied) return Fail(parsed->positional[0] + " was not applied (see the messages above)");
  std::printf("%s: applied to %s\n", parsed->positional[0].c_str(), dir.c_str());
  return 0;
}

int Run(const Args& args) {
  // The subcommand word is matched before help is checked, so "patch make --help" reaches Make's
  // help while "patch --help" gets the general text.
  if (!args.empty() && args[0] == "make") return Make(Args(args.begin() + 1, args.end()));
  if (!args.empty() && args[0] == "list") return List(Args(args.begin() + 1, args.end()));
  if (!args.empty() && args[0] == "apply") return Apply(Args(args.begin() + 1, args.end()));
  if (WantsHelp(args)) return PrintHelp(kHelp);
  if (args.empty()) return Fail("patch needs make, list or apply (see zptool patch --help)");
  return Fail("unknown patch subcommand '" + args[0] + "' (see zptool patch --help)");
}

const Registration kRegistration({"patch", "patch archives: make, list, apply", Run});

}  // namespace

// Publish builds on this: the same parsing, output, failure line and exit code as "zptool patch
// make".
int MakePatchArchive(const Args& args) {
  return Make(args);
}

}  // namespace zptool
