// The downloader's service framework: every part of the program is a service that a driver runs
// through five phases (Init, Start, Update, Stop, Release). Services find each other by name
// through the interface manager.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace olvan {

class IServiceDriver;

// What a phase operation answers. The dependency checks answer the same codes.
enum class Result : int {
  kDone = 0,
  kFailed = 1,
  kNotYet = 2,  // call again on the next tick
};

// A service's state as its wrapper records it after each phase call.
enum class ServiceState : int {
  kInitialising = 0,
  kInitialised = 1,
  kStarting = 2,
  kStarted = 3,
  kUpdating = 4,
  kUpdated = 5,
  kStopping = 6,
  kStopped = 7,
  kReleasing = 8,
  kReleased = 9,
  kFailed = 10,  // also the answer for a name that is not registered
};

// What one service offers the others; each service's own interface derives from it.
class IInterface {
 public:
  virtual ~IInterface() = default;
};

class IInterfaceMgr {
 public:
  virtual ~IInterfaceMgr() = default;
  // False when the name is taken.
  virtual bool RegisterInterface(const std::string& name, IInterface* object) = 0;
  virtual IInterface* QueryInterface(std::string_view name) const = 0;
};

class IService {
 public:
  virtual ~IService() = default;
  virtual void Attach(IServiceDriver* driver) = 0;
  virtual Result Init() = 0;
  virtual Result Start() = 0;
  virtual Result Update() = 0;
  virtual Result Stop() = 0;
  virtual Result Release() = 0;
  // The driver is done with the service: it frees itself.
  virtual void Free() = 0;
};

struct FreeService {
  void operator()(IService* service) const { service->Free(); }
};
using ServicePtr = std::unique_ptr<IService, FreeService>;

class IServiceDriver {
 public:
  virtual ~IServiceDriver() = default;
  // Keeps the service under its name, in registration order, and attaches it. False (and the
  // service freed) when the name is taken.
  virtual bool Register(const std::string& name, ServicePtr service) = 0;
  // Runs the phases; returns when Release has ended.
  virtual void Run() = 0;
  // Asks Run to end Init, Start and Update; safe from any thread.
  virtual void Stop() = 0;
  // kFailed when the service failed or is not registered, kNotYet when it is not in `wanted`.
  virtual Result CheckDepend(std::string_view name, ServiceState wanted) const = 0;
  // The same, but kDone for a name that is not registered (an optional dependency).
  virtual Result CheckDependIfRegistered(std::string_view name, ServiceState wanted) const = 0;
  virtual ServiceState GetState(std::string_view name) const = 0;
  // Where the services look each other up.
  virtual IInterfaceMgr& Interfaces() const = 0;
  // True on the thread that runs the phases, and on any thread while none runs them (a test
  // calling a service directly).
  virtual bool OnDriverThread() const = 0;
};

// Keeps the driver and gives every phase a default: nothing to do, and an Update that never
// finishes (the stop request ends it).
class DefaultService : public IService {
 public:
  void Attach(IServiceDriver* driver) override { driver_ = driver; }
  Result Init() override { return Result::kDone; }
  Result Start() override { return Result::kDone; }
  Result Update() override { return Result::kNotYet; }
  Result Stop() override { return Result::kDone; }
  Result Release() override { return Result::kDone; }
  void Free() override { delete this; }

 protected:
  IServiceDriver* Driver() const { return driver_; }

  // The dependency check of a Start: kFailed as soon as one has failed, kNotYet while one has not
  // started, kDone when all have.
  Result StartedAll(std::initializer_list<std::string_view> names) const;

  // For assert(): what only the driver's thread may touch (the phases' own state) is touched
  // there. Debug builds check it; a wrong thread then fails loudly in the tests.
  bool OnDriverThread() const { return driver_ == nullptr || driver_->OnDriverThread(); }

  // Another service's interface, or nullptr.
  template <typename Interface>
  Interface* Find(std::string_view name) const {
    if (driver_ == nullptr) return nullptr;
    return dynamic_cast<Interface*>(driver_->Interfaces().QueryInterface(name));
  }

 private:
  IServiceDriver* driver_ = nullptr;
};

}  // namespace olvan
