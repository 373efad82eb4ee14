/*
 * Tests PackageCache, which loads each package file under a root directory at most once and gives
 * every caller the same Package. PackageWith builds a plain package image whose entries are keyed
 * by the NameId of each path. Each test writes such images into a TempDir before it builds a cache
 * over that directory. The cases cover case-insensitive lookup of the file on disk, cached
 * failures, sharing across threads, and FindInPackages walking a base package and its numbered
 * continuations.
 */
#include "package/package_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/test_support/temp_dir.h"
#include "package/name_id.h"
#include "package/package_writer.h"

namespace package {
namespace {

std::string PackageWith(const std::vector<std::string>& paths) {
  std::vector<StoredEntry> entries;
  // NameId is dereferenced without a check, so every path given here must be 255 bytes or shorter.
  for (const auto& path : paths)
    entries.push_back({*NameId(path), "bytes of " + path, 0});
  return LayOutPackage(PackageKind::kPlain, entries);
}

TEST(PackageCache, LoadsOnceAndRemembersFailures) {
  testing_support::TempDir root;
  PackageCache cache(root.Path());
  EXPECT_EQ(cache.Get("missing.wdf"), nullptr);
  // Missing once, missing for the life of the cache.
  root.Write("missing.wdf", PackageWith({"a"}));
  // Still null although the file now exists: a failed load is cached and never retried.
  EXPECT_EQ(cache.Get("missing.wdf"), nullptr);

  root.Write("Common/General.WDF", PackageWith({"a", "b"}));
  // The name is asked with backslashes in lower case while the disk has slashes and mixed case,
  // and Package::path keeps the spelling that was asked for.
  const Package* p = cache.Get("common\\general.wdf");
  ASSERT_NE(p, nullptr);  // found whatever the case on disk
  EXPECT_EQ(p->entryCount, 2);
  EXPECT_EQ(p->path, "common\\general.wdf");
  // A package changed on disk is not read again.
  root.Write("Common/General.WDF", PackageWith({"a", "b", "c"}));
  // The same pointer and the old count of 2 after the rewrite show that a loaded package is never
  // read again.
  EXPECT_EQ(cache.Get("common\\general.wdf"), p);
  EXPECT_EQ(p->entryCount, 2);

  root.Write("junk.wdf", "not a package at all");
  EXPECT_EQ(cache.Get("junk.wdf"), nullptr);
  // A name that climbs out of the root is refused.
  EXPECT_EQ(cache.Get("../outside.wdf"), nullptr);
}

TEST(PackageCache, ThreadsShareOneIndex) {
  testing_support::TempDir root;
  root.Write("p.wdf", PackageWith({"x", "y", "z"}));
  PackageCache cache(root.Path());
  std::vector<const Package*> seen(8, nullptr);
  std::vector<std::thread> threads;
  // Eight threads race on the first Get, and all of them must receive the same pointer.
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = cache.Get("p.wdf"); });
  for (auto& t : threads)
    t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const Package* p : seen)
    EXPECT_EQ(p, seen[0]);
}

TEST(PackageCache, ContinuationPackages) {
  const std::string withE = PackageWith({"e"});
  const std::string withoutE = PackageWith({"x"});
  std::vector<std::pair<std::string, std::string>> upToA;
  for (const char* name :
       {"p.wdf", "p.wd1", "p.wd2", "p.wd3", "p.wd4", "p.wd5", "p.wd6", "p.wd7", "p.wd8", "p.wd9"})
    upToA.emplace_back(name, withoutE);
  // Eleven files in all: p.wdf, then p.wd1 to p.wd9, then p.wda holding the entry, so the suffix
  // steps from the digit 9 to the letter a.
  upToA.emplace_back("p.wda", withE);
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    const char* foundIn;  // nullptr: not found
  } cases[] = {
      {"in the first", {{"p.wdf", withE}, {"p.wd1", withE}}, "p.wdf"},
      {"in the first continuation", {{"p.wdf", withoutE}, {"p.wd1", withE}}, "p.wd1"},
      {"after p.wd9 comes p.wda", upToA, "p.wda"},
      {"p.wd2 is not tried without p.wd1", {{"p.wdf", withoutE}, {"p.wd2", withE}}, nullptr},
      {"no continuation without p.wdf", {{"p.wd1", withE}}, nullptr},
      {"a continuation that is not a package ends the search",
       {{"p.wdf", withoutE}, {"p.wd1", "garbage"}, {"p.wd2", withE}},
       nullptr},
  };
  for (const auto& c : cases) {
    testing_support::TempDir root;
    for (const auto& [name, bytes] : c.files)
      root.Write(name, bytes);
    PackageCache cache(root.Path());
    // "E" is found as the entry stored for "e" because NameId folds ASCII case.
    const auto found = FindInPackages(cache, "p.wdf", "E");
    if (c.foundIn == nullptr) {
      EXPECT_FALSE(found) << c.what;
    } else {
      ASSERT_TRUE(found) << c.what;
      EXPECT_EQ(found->package->path, c.foundIn) << c.what;
      EXPECT_EQ(found->entry.id, *NameId("e"));
    }
  }
}

}  // namespace
}  // namespace package
