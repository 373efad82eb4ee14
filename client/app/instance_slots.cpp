#include "app/instance_slots.h"

#include <string>

#include "core/log.h"
#include "core/user_prompt.h"
#include "os/named_mutex.h"

namespace app {

bool CheckInstanceSlots() {
  // The launcher never keeps a slot: the names count running game clients, each holding one.
  for (int i = 0; i < 99; ++i) {
    os::NamedMutex slot;
    const std::string name = Format("zrln_launch%d", i);
    switch (slot.Create(name)) {
      case os::NamedMutex::Result::kCreated:
        slot.Close();
        return true;
      case os::NamedMutex::Result::kAlreadyExists:
        break;
      case os::NamedMutex::Result::kFailed:
        LogError("无法创建互斥体 %s/%s", os::MutexDirectory().c_str(), name.c_str());
        break;
    }
  }
  AskUser("您好！开启的Zerulan客户端达到上限！", "温馨提示", MB_OK);
  return false;
}

}  // namespace app
