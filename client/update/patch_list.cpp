/*
 * Turns the patch list text into a PatchListInfo. TokenReader splits the text into white-space
 * separated tokens, and ReadPatchList takes them two at a time and chooses the record kind from
 * the first token. ScanVersion turns "a.b.c" tokens into packed versions. Newer version records
 * are held back until the whole text has been read, because the lowest "#restart" version above
 * the installed one is only known then. ParsePatchList adds the single process-wide effect on top
 * of ReadPatchList.
 */
#include "update/patch_list.h"

#include "base/c_scan.h"
#include "core/constants.h"
#include "core/startup_state.h"

namespace update {

namespace {

// Holds a view of the rest of the text and shrinks it from the front as tokens are taken. The
// caller's text must therefore outlive the reader and every token it returns.
class TokenReader {
 public:
  explicit TokenReader(std::string_view text) : text_(text) {}
  // The next token; nullopt at the end of the text.
  std::optional<std::string_view> Next() {
    // Skips leading white space, then takes the run up to the next white space. With "  1.0.2  a",
    // the first call yields "1.0.2" and leaves "  a".
    std::size_t begin = 0;
    while (begin < text_.size() && base::IsCSpace(text_[begin]))
      ++begin;
    std::size_t end = begin;
    while (end < text_.size() && !base::IsCSpace(text_[end]))
      ++end;
    // Reached only when nothing but white space remains, so an empty or blank text yields no token
    // at all.
    if (end == begin) return std::nullopt;
    const std::string_view token = text_.substr(begin, end - begin);
    // Drops the skipped space and the token together. The returned view still points into the
    // caller's text.
    text_.remove_prefix(end);
    return token;
  }

 private:
  std::string_view text_;
};

// A prefix match, so "#bturlX" counts as "#bturl". substr clamps at the token's end, so a token
// shorter than the directive just compares unequal.
bool StartsWith(std::string_view token, std::string_view directive) {
  return token.substr(0, directive.size()) == directive;
}

}  // namespace

// Anything after the third number is ignored. "1.2" gives nullopt because the third number and its
// dot are missing.
std::optional<app::PackedVersion> ScanVersion(std::string_view token) {
  std::int32_t numbers[3];
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (token.empty() || token[0] != '.') return std::nullopt;
      token.remove_prefix(1);
    }
    const auto number = base::ScanInt(token);
    if (!number) return std::nullopt;
    numbers[i] = *number;
  }
  return app::MakeVersion(static_cast<std::uint32_t>(numbers[0]),
                          static_cast<std::uint32_t>(numbers[1]),
                          static_cast<std::uint32_t>(numbers[2]));
}

// The default URLs stand until a directive overrides them. A later directive of the same kind
// replaces an earlier one.
PatchListInfo ReadPatchList(std::string_view text, app::PackedVersion installed) {
  PatchListInfo info;
  info.btUrl = app::kDefaultBtUrl;
  info.httpUrl = app::kDefaultHttpUrl;
  info.reportUrl = app::kDefaultReportUrl;
  std::vector<PatchEntry> newer;

  // Records are read in fixed token counts; a record cut short by the end of the text is
  // dropped, and one with too few tokens shifts everything after it.
  TokenReader reader(text);
  // Each pass takes two tokens. A lone token at the end leaves t2 empty and ends the read.
  for (;;) {
    const auto t1 = reader.Next();
    const auto t2 = t1 ? reader.Next() : std::nullopt;
    if (!t2) break;
    if (const auto version = ScanVersion(*t1)) {
      PatchEntry entry{*version, 0, std::string(*t2)};
      // Only strictly greater versions are queued; a record equal to the installed version is
      // skipped.
      if (*version > installed) {
        newer.push_back(entry);
        info.anyNewer = true;
      }
      info.newestRecord = std::move(entry);
    } else if (StartsWith(*t1, "##") || StartsWith(*t1, "#!")) {
      if (!reader.Next()) break;  // a number and a word, both unused
    } else if (StartsWith(*t1, "#bturl")) {
      info.btUrl = *t2;
    } else if (StartsWith(*t1, "#httpurl")) {
      info.httpUrl = *t2;
    } else if (StartsWith(*t1, "#timeout_to_http")) {
      info.httpSwitchTimeout = base::Atoi(*t2);
    } else if (StartsWith(*t1, "#rturl")) {
      info.reportUrl = *t2;
    } else if (StartsWith(*t1, "#restart")) {
      // Several "#restart" records may appear in any order, and only a lower one above the
      // installed version replaces the current choice.
      const auto restart = ScanVersion(*t2);
      if (restart && *restart > installed &&
          (!info.restartVersion || *restart < *info.restartVersion)) {
        info.restartVersion = *restart;
      }
    }
  }

  // The cut runs after the whole text is read, so a "#restart" placed after the version records
  // still applies. An entry equal to the restart version is kept: with restart 1.2.0, entries
  // 1.1.0 and 1.2.0 stay, while 1.3.0 is dropped and sets cutAtRestart.
  for (auto& entry : newer) {
    if (info.restartVersion && entry.version > *info.restartVersion) {
      info.cutAtRestart = true;
    } else {
      info.patches.push_back(std::move(entry));
    }
  }
  return info;
}

PatchListInfo ParsePatchList(std::string_view text, app::PackedVersion installed) {
  PatchListInfo info = ReadPatchList(text, installed);
  if (info.cutAtRestart) app::relaunchAfterUpdate = true;
  return info;
}

}  // namespace update
