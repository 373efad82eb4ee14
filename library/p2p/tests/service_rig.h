// The downloader's services wired in-process as the program wires them: each registered with the
// interface manager and the driver under its name, their report lines on a recording channel.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "p2p/framework/interface_mgr.h"
#include "p2p/framework/service_driver.h"
#include "p2p/framework/shell_info.h"
#include "recording_channel.h"

namespace p2p_test {

struct ServiceRig {
  RecordingChannel channel;
  p2p::ShellInfo shell;
  p2p::InterfaceMgr interfaces;
  olvan::framework::ServiceDriver driver{interfaces};

  ServiceRig() { shell.SetSink(&channel); }

  // Registers `service` under `name`; the driver owns it, the pointer stays the test's to use.
  template <typename Interface, typename Service>
  Service* Add(const std::string& name, std::unique_ptr<Service> service) {
    Service* raw = service.get();
    EXPECT_TRUE(interfaces.RegisterInterface(name, static_cast<Interface*>(raw))) << name;
    EXPECT_TRUE(driver.Register(name, olvan::ServicePtr(service.release()))) << name;
    return raw;
  }
};

}  // namespace p2p_test
