// The client's settings files (update.ini, zr1.ini, res.ini, vmres/res.ini, fix.ini,
// account.ini), all relative to clientDir, and the version triple.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// x.y.z packed as x << 24 | y << 16 | z (each cut to its field); compared as unsigned 32-bit
// numbers. 0 means "no version".
using PackedVersion = std::uint32_t;

// Reads "%d.%d.%d"; 0 unless all three numbers are there.
PackedVersion PackVersion(std::string_view text);
PackedVersion MakeVersion(std::uint32_t x, std::uint32_t y, std::uint32_t z);
// "x.y.z" of a packed version.
std::string VersionText(PackedVersion version);

// Buffer sizes of the readers: a value is cut to size - 1 bytes.
constexpr std::size_t kSettingBuffer = 1024;
constexpr std::size_t kGameSettingBuffer = 100;
constexpr std::size_t kShortSettingBuffer = 20;  // the settings dialog's and resolution readers

// clientDir + file, with either separator and matched case-insensitively against the disk.
std::string ClientFilePath(std::string_view file);

// An empty file means "update.ini". Missing files, sections and keys give the default.
std::string ReadSetting(std::string_view file, std::string_view section, std::string_view key,
                        std::string_view defaultValue);
// Section "Setting".
std::string ReadSetting(std::string_view file, std::string_view key, std::string_view defaultValue);
bool WriteSetting(std::string_view file, std::string_view section, std::string_view key,
                  std::string_view value);
// zr1.ini, section "Setting", 100-byte buffer.
std::string ReadGameSetting(std::string_view key, std::string_view defaultValue);
// zr1.ini, section "Setting", 20-byte buffer.
std::string ReadShortGameSetting(std::string_view key, std::string_view defaultValue);

// [Setting] Version (default "0.0.0") of the file, packed.
PackedVersion ReadVersionFile(std::string_view file);
// update.ini SubVersion and microver as C atoi reads them (default "0").
std::int32_t ReadSubVersion();
std::int32_t ReadMicroVer();

// The version the update must start from: the update.ini version, lowered by a present resource
// set's own version when that is non-zero and lower.
PackedVersion EffectiveVersion(PackedVersion installed, PackedVersion classic, PackedVersion vm,
                               int clientType);
// The same from the three files read afresh.
PackedVersion EffectiveVersion();

// Rewrites clientDir + file as exactly "[Setting]\r\nVersion=x.y.z" (no final line break).
// Version 0 writes nothing and counts as success. False when the file cannot be opened.
bool WriteResourceVersion(std::string_view file, PackedVersion version);

// Cached values, refreshed by the update run.
extern PackedVersion installedVersion;
extern std::int32_t installedSubVersion;
extern std::int32_t microVer;
extern PackedVersion classicResVersion;
extern PackedVersion vmResVersion;
void RefreshCachedVersions();

}  // namespace app
