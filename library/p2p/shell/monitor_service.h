// "MonitorService": the P2P, user and file-block views of an external monitor library. No such
// library comes with this program, so the views are never shown; the service only takes its
// place in the start order.
#pragma once

#include "p2p/framework/service.h"

namespace p2p {

class IMonitorService : public olvan::IInterface {
 public:
  virtual void ShowP2P() = 0;
  virtual void ShowFileBlock() = 0;
};

class MonitorService : public olvan::DefaultService, public IMonitorService {
 public:
  olvan::Result Start() override { return StartedAll({"FileSystemService", "P2PClientService"}); }
  void ShowP2P() override {}
  void ShowFileBlock() override {}
};

}  // namespace p2p
