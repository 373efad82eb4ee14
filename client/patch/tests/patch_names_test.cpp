#include "patch/patch_names.h"

#include <gtest/gtest.h>

#include <string>

namespace patch {
namespace {

TEST(PatchNamesTest, ClassifiesWholeRelativePathIgnoringCase) {
  const struct {
    const char* name;
    NameClass expected;
  } cases[] = {
      {"data/shape.wdf", NameClass::kResourceSet0},
      {"scene.WD1", NameClass::kResourceSet0},
      {"maps/world.map", NameClass::kResourceSet0},
      {"music.npk", NameClass::kResourceSet0},
      {"font.thd", NameClass::kResourceSet0},
      {"pics/bitmap", NameClass::kResourceSet0},   // no dot needed
      {"zlimage1.wdf", NameClass::kResourceSet0},  // 12 characters: not the excluded name
      {"Common/Item.wdf", NameClass::kCommonPackage},
      {"commonfx.npk", NameClass::kCommonPackage},
      {"vmres/scene.wdf", NameClass::kResourceSet1},
      {"VMRES/x.npk", NameClass::kResourceSet1},
      {"script.npk", NameClass::kPlainFile},
      {"SCRIPT.NPK", NameClass::kPlainFile},
      {"zlimage.wdf", NameClass::kPlainFile},
      {"ZLImage.wd1", NameClass::kPlainFile},
      {"data/script.npk", NameClass::kResourceSet0},  // only the whole name is excluded
      {"bin/zl.dll", NameClass::kPlainFile},
      {"wd", NameClass::kPlainFile},  // shorter than three characters
      {"vmres/readme.txt", NameClass::kPlainFile},
      {"common/readme.txt", NameClass::kPlainFile},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ClassifySectionName(c.name), c.expected) << c.name;
}

constexpr app::PackedVersion kP = 0x01020003;  // 1.2.3

TEST(PatchNamesTest, NeedMaskFollowsResourceVersionsAndSubVersions) {
  const struct {
    app::PackedVersion rv0, rv1;
    std::int32_t s, r;
    unsigned expected;
  } cases[] = {
      {0, 0, 0, -1, 0u},            // nothing recorded
      {kP - 1, 0, 0, -1, 1u},       // classic set older
      {0, kP - 1, 0, -1, 2u},       // vmres set older
      {kP - 1, kP - 1, 0, -1, 3u},  // both older
      {kP, kP, 0, -1, 0u},          // both current, no sub-version asked for
      {kP + 1, kP + 1, 0, 2, 0u},   // newer sets never need it
      {kP, kP, 0, 2, 3u},           // R > 0 and S = 0
      {kP, 0, 1, 2, 1u},            // S != R, both non-zero
      {kP, kP, 2, 2, 0u},           // the asked-for sub-version is installed
      {kP, kP, 1, 0, 0u},           // R = 0
      {kP, kP, 1, -1, 3u},          // S != R, R = -1 counts as non-zero
  };
  for (const auto& c : cases) {
    ApplyValues values;
    values.classicRes = c.rv0;
    values.vmRes = c.rv1;
    values.installedSub = c.s;
    values.requestedSub = c.r;
    EXPECT_EQ(NeedMask(kP, values), c.expected)
        << std::hex << c.rv0 << " " << c.rv1 << std::dec << " S=" << c.s << " R=" << c.r;
  }
}

TEST(PatchNamesTest, ResourcePackagesNeedTheirBitInMaskAndClientType) {
  const struct {
    app::PackedVersion rv0, rv1;
    int clientType;
    bool classicApplied, vmApplied;
  } cases[] = {
      {0, 0, 3, false, false},  // no res.ini version: skipped whatever clientType says
      {kP - 1, kP - 1, 3, true, true},
      {kP - 1, kP - 1, 1, true, false},  // vmres section skipped although its bit is set
      {kP - 1, kP - 1, 2, false, true},
      {kP - 1, kP - 1, 0, false, false},
      {kP - 1, 0, 3, true, false},
      {kP, kP - 1, 3, false, true},
  };
  for (const auto& c : cases) {
    ApplyValues values;
    values.classicRes = c.rv0;
    values.vmRes = c.rv1;
    values.clientType = c.clientType;
    values.installed = kP + 5;  // resource packages ignore the client version
    const unsigned mask = NeedMask(kP, values);
    EXPECT_EQ(ShouldApplySection("shape.wdf", kP, mask, values), c.classicApplied)
        << "clientType " << c.clientType;
    EXPECT_EQ(ShouldApplySection("vmres/scene.wdf", kP, mask, values), c.vmApplied)
        << "clientType " << c.clientType;
  }
}

TEST(PatchNamesTest, OtherSectionsFollowTheClientVersion) {
  const struct {
    app::PackedVersion installed;
    std::int32_t r;
    const char* name;
    bool applied;
  } cases[] = {
      {kP + 1, -1, "bin/zl.dll", false},  // P < V
      {kP + 1, -1, "common/item.wdf", false},
      {kP, 0, "common/item.wdf", false},  // P = V, R = 0: common skipped
      {kP, 0, "bin/zl.dll", true},        // ... a plain file applied
      {kP, 0, "script.npk", true},
      {kP, -1, "common/item.wdf", true},  // P = V with R != 0
      {kP, 3, "common/item.wdf", true},
      {kP - 1, 0, "common/item.wdf", true},  // P > V
  };
  for (const auto& c : cases) {
    ApplyValues values;
    values.installed = c.installed;
    values.requestedSub = c.r;
    EXPECT_EQ(ShouldApplySection(c.name, kP, NeedMask(kP, values), values), c.applied)
        << c.name << " R=" << c.r;
  }
}

}  // namespace
}  // namespace patch
