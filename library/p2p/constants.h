// Constants of the downloader that are ours to choose. Listed in docs/hacking.md.
#pragma once

namespace p2p {

// The log library's file name beside the program, and the log it writes there.
inline constexpr const char* kLogLibraryName = "p2plog.dll";
inline constexpr const char* kLogFileName = "p2p.log";

// The suspend refusal goes through logind, by the systemd-inhibit tool when the system bus is
// there: what it blocks and how it names us.
inline constexpr const char* kInhibitTool = "systemd-inhibit";
inline constexpr const char* kSystemBusSocket = "/run/dbus/system_bus_socket";
inline constexpr const char* kInhibitWho = "P2PUpdater";
inline constexpr const char* kInhibitWhy = "downloading an update";

}  // namespace p2p
