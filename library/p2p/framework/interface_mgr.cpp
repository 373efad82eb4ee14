/*
 * Keeps a name-to-pointer map with heterogeneous lookup; registering refuses null and taken names,
 * and an unknown name queries to nullptr.
 */
#include "p2p/framework/interface_mgr.h"

namespace p2p {

bool InterfaceMgr::RegisterInterface(const std::string& name, olvan::IInterface* object) {
  if (object == nullptr) return false;
  return interfaces_.emplace(name, object).second;
}

olvan::IInterface* InterfaceMgr::QueryInterface(std::string_view name) const {
  const auto it = interfaces_.find(name);
  return it == interfaces_.end() ? nullptr : it->second;
}

}  // namespace p2p
