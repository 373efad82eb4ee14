/*
 * Reads and writes the client's INI settings files and converts version texts to and from the
 * packed 32-bit form. Every path goes through ClientFilePath, which appends the name to clientDir
 * and matches it case-insensitively on disk; an empty file name means update.ini. EffectiveVersion
 * combines the update.ini version with the resource-set versions that clientType marks as present.
 * RefreshCachedVersions reloads the five cached globals from the same files.
 */
#include "core/settings.h"

#include "base/c_scan.h"
#include "core/log.h"
#include "core/startup_state.h"
#include "os/files.h"
#include "os/paths.h"
#include "os/profile.h"

namespace app {

PackedVersion installedVersion = 0;
std::int32_t installedSubVersion = 0;
std::int32_t microVer = 0;
PackedVersion classicResVersion = 0;
PackedVersion vmResVersion = 0;

PackedVersion MakeVersion(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
  // Each field is masked before shifting: 1.2.3 packs to 0x01020003, and an x of 256 wraps to 0.
  return ((x & 0xFFu) << 24) | ((y & 0xFFu) << 16) | (z & 0xFFFFu);
}

PackedVersion PackVersion(std::string_view text) {
  // "%d.%d.%d": numbers may be preceded by blanks; the dots must follow directly.
  auto x = base::ScanInt(text);
  // ScanInt leaves text after the number it read, so the next character must be the dot; "1.2"
  // fails at the third number and gives 0.
  if (!x || text.empty() || text[0] != '.') return 0;
  text.remove_prefix(1);
  auto y = base::ScanInt(text);
  if (!y || text.empty() || text[0] != '.') return 0;
  text.remove_prefix(1);
  auto z = base::ScanInt(text);
  // Text after the third number is not checked: "1.2.3abc" packs as 1.2.3.
  if (!z) return 0;
  return MakeVersion(static_cast<std::uint32_t>(*x), static_cast<std::uint32_t>(*y),
                     static_cast<std::uint32_t>(*z));
}

std::string VersionText(PackedVersion version) {
  // The third field has 16 bits, so it can show values up to 65535, unlike the 8-bit first two.
  return Format("%u.%u.%u", version >> 24, (version >> 16) & 0xFFu, version & 0xFFFFu);
}

std::string ClientFilePath(std::string_view file) {
  std::string path = clientDir;
  path.append(file);
  return os::ResolveCaseInsensitive(path);
}

namespace {

std::string_view OrUpdateIni(std::string_view file) {
  return file.empty() ? "update.ini" : file;
}

}  // namespace

std::string ReadSetting(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view defaultValue) {
  // A value longer than the buffer is cut to kSettingBuffer - 1 bytes.
  return os::GetProfileString(ClientFilePath(OrUpdateIni(file)), section, key, defaultValue,
                              kSettingBuffer);
}

std::string ReadSetting(std::string_view file, std::string_view key,
                        std::string_view defaultValue) {
  return ReadSetting(file, "Setting", key, defaultValue);
}

bool WriteSetting(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value) {
  return os::WriteProfileString(ClientFilePath(OrUpdateIni(file)), section, key, value);
}

std::string ReadGameSetting(std::string_view key, std::string_view defaultValue) {
  return os::GetProfileString(ClientFilePath("zr1.ini"), "Setting", key, defaultValue,
                              kGameSettingBuffer);
}

std::string ReadShortGameSetting(std::string_view key, std::string_view defaultValue) {
  return os::GetProfileString(ClientFilePath("zr1.ini"), "Setting", key, defaultValue,
                              kShortSettingBuffer);
}

PackedVersion ReadVersionFile(std::string_view file) {
  // A missing file or key gives "0.0.0", which packs to 0, the same as "no version".
  return PackVersion(ReadSetting(file, "Version", "0.0.0"));
}

std::int32_t ReadSubVersion() {
  // Text that is not a number reads as 0, the same as the default.
  return base::Atoi(ReadSetting("update.ini", "SubVersion", "0"));
}

std::int32_t ReadMicroVer() {
  return base::Atoi(ReadSetting("update.ini", "microver", "0"));
}

PackedVersion EffectiveVersion(PackedVersion installed, PackedVersion classic, PackedVersion vm,
                               int type) {
  PackedVersion result = installed;
  // A zero resource version never lowers the result. Example: installed 1.0.9, classic 1.0.5, vm
  // 1.0.3, type 1 gives 1.0.5, because the vm set's flag is absent.
  if (classic != 0 && classic < result && (type & kClassicResources)) result = classic;
  if (vm != 0 && vm < result && (type & kVmResources)) result = vm;
  return result;
}

PackedVersion EffectiveVersion() {
  return EffectiveVersion(ReadVersionFile("update.ini"), ReadVersionFile("res.ini"),
                          ReadVersionFile("vmres/res.ini"), clientType);
}

bool WriteResourceVersion(std::string_view file, PackedVersion version) {
  // Version 0 would write "0.0.0", which reads back as no version, so nothing is written.
  if (version == 0) return true;
  // Written as a Windows text file: the one line break is CR LF, and there is none at the end.
  // The file is replaced whole, so a failed write leaves the old version in place.
  return os::ReplaceFileContents(ClientFilePath(file),
                                 Format("[Setting]\r\nVersion=%u.%u.%u", version >> 24,
                                        (version >> 16) & 0xFFu, version & 0xFFFFu));
}

// Each read is independent and made afresh, so the order of these assignments does not matter.
void RefreshCachedVersions() {
  installedVersion = ReadVersionFile("update.ini");
  installedSubVersion = ReadSubVersion();
  microVer = ReadMicroVer();
  classicResVersion = ReadVersionFile("res.ini");
  vmResVersion = ReadVersionFile("vmres/res.ini");
}

}  // namespace app
