// The start-up's instance limit: how many game clients may run at once.
#pragma once

namespace app {

// True when one of the 99 client slots "zrln_launch0".."zrln_launch98" is free. When all are
// taken tells the user "您好！开启的Zerulan客户端达到上限！" and returns false.
bool CheckInstanceSlots();

}  // namespace app
