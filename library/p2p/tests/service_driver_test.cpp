/*
 * Exercises ServiceDriver, which takes registered services through Init, Start and Update, then
 * Stop and Release. ScriptedService takes its answer for each phase from a Script and appends
 * every call to a journal owned by DriverFixture. Each test registers services with both the
 * InterfaceMgr and the driver under one name through Add, calls Run, then compares journal entries
 * and the states GetState reports. The freed counter shows when the driver destroys the services
 * it was given.
 */
#include "p2p/framework/service_driver.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "p2p/framework/interface_mgr.h"

namespace {

using olvan::Result;
using olvan::ServiceState;
using olvan::framework::ServiceDriver;

// A service that answers each phase from a script and writes every call into a shared journal.
class ScriptedService : public olvan::DefaultService, public olvan::IInterface {
 public:
  // Init and Start succeed at once by default, while Update answers kNotYet, so a service stays in
  // Update until a stop request ends the phase.
  struct Script {
    std::vector<Result> init{Result::kDone};
    std::vector<Result> start{Result::kDone};
    std::vector<Result> update{Result::kNotYet};
    std::vector<std::string> dependsOn;  // checked in Start, wanted state 3
    int stopAfterUpdates = -1;           // asks the driver to stop on that Update call

    // The setters are rvalue-qualified so a script is built in one chain, such as
    // Script().Init(...).StopAfter(2), with each step moving the script along.
    Script Init(std::vector<Result> r) && {
      init = std::move(r);
      return std::move(*this);
    }
    Script Start(std::vector<Result> r) && {
      start = std::move(r);
      return std::move(*this);
    }
    Script Update(std::vector<Result> r) && {
      update = std::move(r);
      return std::move(*this);
    }
    Script After(std::vector<std::string> d) && {
      dependsOn = std::move(d);
      return std::move(*this);
    }
    Script StopAfter(int n) && {
      stopAfterUpdates = n;
      return std::move(*this);
    }
  };

  // The journal and the freed counter belong to the caller and must outlive the service; the
  // destructor increments *freed so tests can count deletions.
  ScriptedService(std::string name, Script script, std::vector<std::string>& journal, int* freed)
      : name_(std::move(name)), script_(std::move(script)), journal_(journal), freed_(freed) {}
  ~ScriptedService() override { ++*freed_; }

  Result Init() override { return Answer("Init", script_.init, initCalls_); }
  Result Start() override {
    // Each listed dependency must have reached kStarted; until then CheckDepend's answer is
    // returned and logged as a wait, and no scripted Start answer is used up.
    for (const auto& dependency : script_.dependsOn) {
      const Result r = Driver()->CheckDepend(dependency, ServiceState::kStarted);
      if (r != Result::kDone) {
        journal_.push_back(name_ + ".Start:wait");
        return r;
      }
    }
    return Answer("Start", script_.start, startCalls_);
  }
  Result Update() override {
    // updates_ counts every Update call, so with StopAfter(2) the stop request is made during the
    // second call, which still records and returns its scripted answer.
    if (++updates_ == script_.stopAfterUpdates) Driver()->Stop();
    return Answer("Update", script_.update, updateCalls_);
  }
  Result Stop() override {
    journal_.push_back(name_ + ".Stop");
    return Result::kDone;
  }
  Result Release() override {
    journal_.push_back(name_ + ".Release");
    return Result::kDone;
  }

 private:
  // The script's answers in turn; the last one repeats.
  Result Answer(const char* phase, const std::vector<Result>& answers, std::size_t& calls) {
    // The call count is clamped to the last index, so {kNotYet, kDone} yields kNotYet, then kDone
    // on every later call; the list needs at least one answer.
    const Result r = answers[std::min(calls, answers.size() - 1)];
    ++calls;
    // Entries read name.Phase:N with N the Result's integer value; the expected strings below use
    // 0 for kDone, 1 for kFailed and 2 for kNotYet.
    journal_.push_back(name_ + "." + phase + ":" + std::to_string(static_cast<int>(r)));
    return r;
  }

  std::string name_;
  Script script_;
  std::vector<std::string>& journal_;
  int* freed_;
  std::size_t initCalls_ = 0, startCalls_ = 0, updateCalls_ = 0;
  int updates_ = 0;
};

using Script = ScriptedService::Script;

struct DriverFixture : ::testing::Test {
  p2p::InterfaceMgr interfaces;
  // The driver is held by unique_ptr so a test can destroy it early and then check that it freed
  // its services.
  std::unique_ptr<ServiceDriver> driver = std::make_unique<ServiceDriver>(interfaces);
  std::vector<std::string> journal;
  int freed = 0;

  void Add(const std::string& name, ScriptedService::Script script) {
    // The same object goes to both registries, and ServicePtr hands it to the driver, which frees
    // it.
    auto* service = new ScriptedService(name, std::move(script), journal, &freed);
    ASSERT_TRUE(interfaces.RegisterInterface(name, service));
    ASSERT_TRUE(driver->Register(name, olvan::ServicePtr(service)));
  }
  // The journal entries that start with `prefix`.
  std::vector<std::string> Entries(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : journal) {
      // rfind starting at position 0 matches only at the front, which makes this a prefix test.
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
};

TEST_F(DriverFixture, PhasesRunInOrderAndStopReversesIt) {
  Add("A", {});
  Add("B", {});
  // Only C asks to stop, on its second Update, yet each of the three services gets exactly two
  // Update calls.
  Add("C", Script().StopAfter(2));
  driver->Run();
  const std::vector<std::string> expected = {
      "A.Init:0",   "B.Init:0",   "C.Init:0",   "A.Start:0",  "B.Start:0",
      "C.Start:0",  "A.Update:2", "B.Update:2", "C.Update:2", "A.Update:2",
      "B.Update:2", "C.Update:2",  // C asked to stop here; the phase ends before the next tick
      "C.Stop",     "B.Stop",     "A.Stop",     "A.Release",  "B.Release",
      "C.Release"};
  EXPECT_EQ(journal, expected);
  // Services that finished end as kReleased, and a name that was never registered reports kFailed.
  EXPECT_EQ(driver->GetState("A"), ServiceState::kReleased);
  EXPECT_EQ(driver->GetState("nobody"), ServiceState::kFailed);
  driver.reset();
  EXPECT_EQ(freed, 3);  // the driver frees its services
}

TEST_F(DriverFixture, NotYetIsCalledAgainAndFailedInitTakesTheServiceOut) {
  // Slow answers kNotYet twice, so its Init is called three times; Broken's kFailed keeps it out
  // of every later phase, Stop and Release included.
  Add("Slow", Script().Init({Result::kNotYet, Result::kNotYet, Result::kDone}));
  Add("Broken", Script().Init({Result::kFailed}));
  Add("Last", Script().StopAfter(1));
  driver->Run();
  EXPECT_EQ(Entries("Slow.Init"),
            (std::vector<std::string>{"Slow.Init:2", "Slow.Init:2", "Slow.Init:0"}));
  EXPECT_EQ(Entries("Broken."), (std::vector<std::string>{"Broken.Init:1"}));
  EXPECT_EQ(driver->GetState("Broken"), ServiceState::kFailed);
  // "Last" finished Init before "Slow": the next phases keep that order.
  const auto lastStart = std::find(journal.begin(), journal.end(), "Last.Start:0");
  const auto slowStart = std::find(journal.begin(), journal.end(), "Slow.Start:0");
  ASSERT_NE(slowStart, journal.end());
  EXPECT_LT(lastStart, slowStart);
  // The delayed Init does not cost Slow its Stop, and it still ends released.
  EXPECT_EQ(Entries("Slow.Stop").size(), 1u);
  EXPECT_EQ(driver->GetState("Slow"), ServiceState::kReleased);
}

TEST_F(DriverFixture, DependenciesWaitAndFailInChain) {
  // Base needs three Start calls, so User, which depends on it, waits twice before its own Start
  // runs.
  Add("Base", Script().Start({Result::kNotYet, Result::kNotYet, Result::kDone}));
  Add("User", Script().After({"Base"}));
  Add("Broken", Script().Start({Result::kFailed}));
  Add("NeedsBroken", Script().After({"Broken"}));
  Add("NeedsNeedsBroken", Script().After({"NeedsBroken"}));
  Add("NeedsMissing", Script().After({"Missing"}));
  Add("Stopper", Script().StopAfter(1));
  driver->Run();
  EXPECT_EQ(Entries("User.Start"),
            (std::vector<std::string>{"User.Start:wait", "User.Start:wait", "User.Start:0"}));
  EXPECT_EQ(driver->GetState("User"), ServiceState::kReleased);
  // A failed Start fails the services that depend on it, down the whole chain, and so does a
  // dependency on an unregistered name; none of these reaches Stop.
  for (const char* name : {"Broken", "NeedsBroken", "NeedsNeedsBroken", "NeedsMissing"}) {
    EXPECT_EQ(driver->GetState(name), ServiceState::kFailed) << name;
    EXPECT_TRUE(Entries(std::string(name) + ".Stop").empty()) << name;
  }
}

TEST_F(DriverFixture, DependencyChecksAnswerByState) {
  Add("A", {});
  // Before Run, A is still initialising, so waiting for kStarted gives kNotYet.
  EXPECT_EQ(driver->CheckDepend("A", ServiceState::kStarted), Result::kNotYet);
  EXPECT_EQ(driver->CheckDepend("Missing", ServiceState::kStarted), Result::kFailed);
  // A missing name fails CheckDepend but satisfies CheckDependIfRegistered.
  EXPECT_EQ(driver->CheckDependIfRegistered("Missing", ServiceState::kStarted), Result::kDone);
  EXPECT_EQ(driver->CheckDependIfRegistered("A", ServiceState::kStarted), Result::kNotYet);
  EXPECT_EQ(driver->GetState("A"), ServiceState::kInitialising);
}

TEST_F(DriverFixture, RegisteringANameTwiceFails) {
  Add("A", {});
  auto* second = new ScriptedService("A", {}, journal, &freed);
  // The second "A" goes only to the driver; refusing it destroys it, so freed is 1 while the first
  // A is still owned by the driver.
  EXPECT_FALSE(driver->Register("A", olvan::ServicePtr(second)));
  EXPECT_EQ(freed, 1);  // the refused service is freed at once
}

TEST_F(DriverFixture, StopFromAnotherThreadEndsUpdate) {
  Add("Forever", {});
  // The stop request comes from another thread after 50 ms, while Run keeps calling Update, which
  // this script always answers with kNotYet.
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    driver->Stop();
  });
  driver->Run();  // would never return without the stop request
  stopper.join();
  EXPECT_EQ(Entries("Forever.Stop").size(), 1u);
  EXPECT_EQ(Entries("Forever.Release").size(), 1u);
}

TEST_F(DriverFixture, AServiceThatLeavesUpdateWaitsForTheOthers) {
  // Done leaves Update at once and is not called again, while Busy takes three calls; Run then
  // returns with no stop request.
  Add("Done", Script().Update({Result::kDone}));
  Add("Busy", Script().Update({Result::kNotYet, Result::kNotYet, Result::kDone}));
  driver->Run();  // ends without a stop request: both left Update
  EXPECT_EQ(Entries("Done.Update").size(), 1u);
  EXPECT_EQ(Entries("Busy.Update").size(), 3u);
  // Stop runs in reverse order of leaving Update: Busy left last.
  EXPECT_EQ(Entries("Busy.Stop").size(), 1u);
  const auto first = std::find(journal.begin(), journal.end(), "Busy.Stop");
  const auto second = std::find(journal.begin(), journal.end(), "Done.Stop");
  EXPECT_LT(first, second);
}

}  // namespace
