// The driver that runs the registered services, one phase after the other, on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "p2p/framework/service.h"

namespace olvan::framework {

enum class Phase { kInit, kStart, kUpdate, kStop, kRelease };

// One service and the state its last phase call left it in.
class ServiceWrapper {
 public:
  ServiceWrapper(std::string name, ServicePtr service)
      : name_(std::move(name)), service_(std::move(service)) {}

  // Calls the phase operation and records the state it leads to.
  Result Call(Phase phase);
  ServiceState State() const { return state_.load(); }
  const std::string& Name() const { return name_; }
  IService& Service() const { return *service_; }

 private:
  std::string name_;
  ServicePtr service_;
  std::atomic<ServiceState> state_{ServiceState::kInitialising};
};

class ServiceDriver : public IServiceDriver {
 public:
  explicit ServiceDriver(IInterfaceMgr& interfaces,
                         std::chrono::milliseconds tick = std::chrono::milliseconds(10))
      : interfaces_(interfaces), tick_(tick) {}
  ServiceDriver(const ServiceDriver&) = delete;
  ServiceDriver& operator=(const ServiceDriver&) = delete;

  bool Register(const std::string& name, ServicePtr service) override;
  void Run() override;
  void Stop() override { stopRequested_ = true; }
  Result CheckDepend(std::string_view name, ServiceState wanted) const override;
  Result CheckDependIfRegistered(std::string_view name, ServiceState wanted) const override;
  ServiceState GetState(std::string_view name) const override;
  IInterfaceMgr& Interfaces() const override { return interfaces_; }
  bool OnDriverThread() const override;

  bool StopRequested() const { return stopRequested_; }

 private:
  const ServiceWrapper* FindWrapper(std::string_view name) const;
  // Runs one phase over `pending`; returns the services that go on to the next phase.
  std::vector<ServiceWrapper*> RunPhase(Phase phase, std::vector<ServiceWrapper*> pending);

  IInterfaceMgr& interfaces_;
  std::chrono::milliseconds tick_;
  std::vector<std::unique_ptr<ServiceWrapper>> services_;  // registration order
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> running_{false};
  std::atomic<std::thread::id> runThread_{};
};

}  // namespace olvan::framework
