/*
 * Tests the parsers that read delete and move lists from a section's data, the text writers whose
 * output they must read back, and the checks that recognise the lists by file name. Each parser
 * replaces whatever the list held before, and a section that is not kAddf empties the list. Lines
 * end at LF, with an optional CR before it, and only spaces, CR and LF are trimmed from each line.
 */
#include "patch/patch_lists.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using patch::DeleteList;
using patch::MoveList;
using patch::MoveListEntry;
using patch::SectionTag;
using patch::UpdateSec;

// Both parsers are given the delete list's name, so these tests show that parsing does not check
// the name.
UpdateSec ListSection(std::string_view data, SectionTag tag = SectionTag::kAddf) {
  UpdateSec s;
  s.tag = tag;
  s.name = "del_list.txt";
  s.data = data;
  return s;
}

TEST(PatchLists, DeleteListLines) {
  struct Case {
    const char* what;
    std::string data;
    DeleteList expected;
  };
  const Case cases[] = {
      {"empty data", "", {}},
      {"CR LF ends", "a.txt\r\ndata/b.wdf\r\n", {"a.txt", "data/b.wdf"}},
      {"last line without LF", "a.txt\nb.txt", {"a.txt", "b.txt"}},
      {"empty and blank lines delete nothing", "\r\n   \r\n\n \r \na.txt\n", {"a.txt"}},
      {"spaces at both ends go, inner ones stay", "  my file.txt \r\n", {"my file.txt"}},
      // Only spaces, CR and LF are trimmed.
      {"tabs stay", "\ta.txt\t\n", {"\ta.txt\t"}},
      {"GBK bytes kept", "\xBF\xCD\xBB\xA7.txt\r\n", {"\xBF\xCD\xBB\xA7.txt"}},
      {"a lone CR is no line break", "a.txt\rb.txt\n", {"a.txt\rb.txt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The pre-filled entry must be gone afterwards, showing that parsing replaces the list rather
    // than appending to it.
    DeleteList list = {"left over from before"};
    patch::ParseDeleteList(ListSection(c.data), list);
    EXPECT_EQ(list, c.expected);
  }
}

TEST(PatchLists, MoveListLines) {
  struct Case {
    const char* what;
    std::string data;
    MoveList expected;
  };
  const Case cases[] = {
      {"example", "data/old.wdf >> backup\r\n", {{"data/old.wdf", "backup"}}},
      {"lines without >> are ignored", "just text\r\na>b\r\nx>>y\r\n", {{"x", "y"}}},
      {"split at the first >>", "a >> b >> c\n", {{"a", "b >> c"}}},
      {"an empty side still counts", ">> dir\nsrc >>\n>>\n", {{"", "dir"}, {"src", ""}, {"", ""}}},
      {"no spaces needed", "a/b.txt>>c\n", {{"a/b.txt", "c"}}},
      {"last line without LF", "a >> b", {{"a", "b"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Same as for deletes: the stale pair must not survive the parse.
    MoveList list = {{"stale", "entry"}};
    patch::ParseMoveList(ListSection(c.data), list);
    EXPECT_EQ(list, c.expected);
  }
}

TEST(PatchLists, OnlyAddfSectionsCarryLists) {
  DeleteList deletes = {"stale"};
  MoveList moves = {{"stale", "entry"}};
  // Tag 0 has no named value; it is treated like kModi, and both lists end up empty rather than
  // keeping their stale entries.
  for (auto tag : {SectionTag::kModi, static_cast<SectionTag>(0)}) {
    patch::ParseDeleteList(ListSection("a.txt\n", tag), deletes);
    patch::ParseMoveList(ListSection("a >> b\n", tag), moves);
    EXPECT_TRUE(deletes.empty());
    EXPECT_TRUE(moves.empty());
  }
}

TEST(PatchLists, TextsWeWriteParseBack) {
  const DeleteList deletes = {"a.txt", "data/\xBF\xCD.wdf"};
  const MoveList moves = {{"data/old.wdf", "backup"}, {"x", "y/z"}};
  const std::string deleteText = patch::DeleteListText(deletes);
  const std::string moveText = patch::MoveListText(moves);
  // Entries are joined with CR LF after each one, including the last.
  EXPECT_EQ(deleteText, "a.txt\r\ndata/\xBF\xCD.wdf\r\n");
  DeleteList parsedDeletes;
  MoveList parsedMoves;
  patch::ParseDeleteList(ListSection(deleteText), parsedDeletes);
  patch::ParseMoveList(ListSection(moveText), parsedMoves);
  EXPECT_EQ(parsedDeletes, deletes);
  EXPECT_EQ(parsedMoves, moves);
}

// Case is ignored, but the whole name must match, so a directory prefix or an extra suffix is
// rejected.
TEST(PatchLists, ListNamesIgnoreCase) {
  EXPECT_TRUE(patch::IsDeleteListName("Del_List.TXT"));
  EXPECT_TRUE(patch::IsMoveListName("MOVE_LIST.txt"));
  EXPECT_FALSE(patch::IsDeleteListName("sub/del_list.txt"));
  EXPECT_FALSE(patch::IsMoveListName("move_list.txt.bak"));
}

}  // namespace
