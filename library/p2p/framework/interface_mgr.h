// Names to interface objects. The objects belong to their services; the manager only points.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "p2p/framework/service.h"

namespace p2p {

class InterfaceMgr : public olvan::IInterfaceMgr {
 public:
  bool RegisterInterface(const std::string& name, olvan::IInterface* object) override;
  olvan::IInterface* QueryInterface(std::string_view name) const override;

 private:
  std::map<std::string, olvan::IInterface*, std::less<>> interfaces_;
};

}  // namespace p2p
