#include "p2p/engine/p2p_client.h"

#include "p2p/log/p2p_log.h"

namespace p2p {

bool P2PClient::SetQuickLevel(int level) {
  LogInfo("SetQuickLevel: %d", level);
  quickLevel_ = level;
  return true;
}

bool P2PClient::SetPriority(const std::string& fileName, std::uint32_t offset, std::uint32_t length,
                            std::uint32_t level) {
  LogInfo("SetPriority: %s %u %u %u", fileName.c_str(), offset, length, level);
  LogInfo("downloader does not start.");
  return false;
}

}  // namespace p2p
