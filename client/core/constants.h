// Constants of the launcher that are ours to choose: the operator's built-in addresses (used when
// the settings name none) and the keys of the client's package files. Listed in docs/hacking.md;
// tools that write packages must use the same keys.
#pragma once

#include <array>
#include <cstdint>

namespace app {

// --- Built-in addresses -------------------------------------------------------------------
// update.ini [Setting] UpdateURL at start-up (the test-server copy).
inline constexpr const char* kDefaultPatchListUrl = "http://update.zerulan.net/patch_list15.txt?";
// The patch list of the version check and the update-size query.
inline constexpr const char* kDefaultCheckListUrl = "http://update.zerulan.net/zp/patch_list.txt";
// The patch list of the update run when UpdateURL and its numbered variants are missing.
inline constexpr const char* kDefaultUpdateListUrl =
    "http://update.zerulan.net/zrq/btpatch_list6.txt";
// Defaults of "#bturl", "#httpurl" and "#rturl" of the patch list.
inline constexpr const char* kDefaultBtUrl = "http://seed.zerulan.net/";
inline constexpr const char* kDefaultHttpUrl = "http://patch.zerulan.net/";
inline constexpr const char* kDefaultReportUrl = "http://stat.zerulan.net/query?";
// update.ini [Setting] ServerList and NoteFile.
inline constexpr const char* kDefaultServerListUrl = "http://update.zerulan.net/zp/server.ini";
inline constexpr const char* kDefaultNoticeUrl = "http://update.zerulan.net/zp/note.txt";
// The customer-service site that the update-failure box offers.
inline constexpr const char* kHelpPageHost = "http://service.zerulan.net";

// --- Package keys -------------------------------------------------------------------------
// XORed with a ciphered package's 16 key-material bytes to give its index key.
inline constexpr std::array<std::uint8_t, 16> kPackageIndexMask = {
    0x5A, 0x3C, 0x96, 0xE1, 0x27, 0xB8, 0x4D, 0x70, 0xC3, 0x1F, 0x8A, 0x65, 0xD2, 0x09, 0xAE, 0x34};
// The five words of an entry key: (I|c1)^(I&c2), (I|c3)^(I>>5), I^c4, (I^c5)+(I<<8).
inline constexpr std::uint32_t kEntryKeyC1 = 0x7A3B9C1Du;
inline constexpr std::uint32_t kEntryKeyC2 = 0x2E8F4A61u;
inline constexpr std::uint32_t kEntryKeyC3 = 0x91D27C3Eu;
inline constexpr std::uint32_t kEntryKeyC4 = 0x4C6E15B7u;
inline constexpr std::uint32_t kEntryKeyC5 = 0xB3597E02u;
// XORed into the first bytes of every package entry after their order is reversed.
inline constexpr std::uint8_t kPackageScrambleMask = 0xA7;

}  // namespace app
