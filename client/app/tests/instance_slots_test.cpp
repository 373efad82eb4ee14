#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/instance_slots.h"
#include "base/test_support/temp_dir.h"
#include "core/user_prompt.h"
#include "doubles/doubles.h"
#include "os/files.h"
#include "os/paths.h"

namespace {

// Slots live in a runtime folder of the test's own, so that nothing else on the machine counts.
class InstanceSlotsTest : public ::testing::Test {
 protected:
  void SetUp() override { app::SetPrompter(&prompter_); }
  void TearDown() override { app::SetPrompter(nullptr); }

  testing_support::TempDir runtime_;
  doubles::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path()};
  app::ScriptedPrompter prompter_;
};

TEST_F(InstanceSlotsTest, NinetyEightRunningClientsStillLeaveASlot) {
  doubles::SlotHolder holder;
  ASSERT_TRUE(holder.Start({"zrln_launch%d", "98"}));
  EXPECT_TRUE(app::CheckInstanceSlots());
  EXPECT_TRUE(prompter_.Questions().empty());
  // The check never keeps the slot it found free.
  EXPECT_TRUE(app::CheckInstanceSlots());
}

TEST_F(InstanceSlotsTest, NinetyNineRunningClientsRefuse) {
  doubles::SlotHolder holder;
  ASSERT_TRUE(holder.Start({"zrln_launch%d", "99"}));
  EXPECT_FALSE(app::CheckInstanceSlots());
  const auto questions = prompter_.Questions();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].text, "您好！开启的Zerulan客户端达到上限！");
  EXPECT_EQ(questions[0].caption, "温馨提示");
  EXPECT_EQ(questions[0].type, unsigned{app::MB_OK});

  // A client that ends (even killed) frees its slot.
  holder.process().Kill();
  EXPECT_TRUE(app::CheckInstanceSlots());
}

TEST_F(InstanceSlotsTest, AFolderThatIsNotOursDoesNotReadAsTheLimit) {
  // Somebody made the folder first (here: a link to elsewhere): the slots move beside it, where
  // running clients are found as before.
  ASSERT_TRUE(os::CreateDirectories(runtime_ / "elsewhere"));
  ASSERT_EQ(::symlink((runtime_ / "elsewhere").c_str(), (runtime_ / "zerulan").c_str()), 0);
  EXPECT_TRUE(app::CheckInstanceSlots());
  EXPECT_TRUE(prompter_.Questions().empty());

  doubles::SlotHolder holder;
  ASSERT_TRUE(holder.Start({"zrln_launch%d", "99"}));
  EXPECT_FALSE(app::CheckInstanceSlots());
  EXPECT_EQ(prompter_.Questions().size(), 1u);
}

}  // namespace
