// A read-only view of one client resource, found in the overlay package, the resource packages
// or as a loose file, in a fixed order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/absent_path_set.h"
#include "package/byte_source.h"
#include "package/package_cache.h"

namespace package {

// What lookups search and remember: the process-wide package cache and absent-path set over the
// current directory, or a test's own pair over a temporary client directory.
struct ResourceContext {
  PackageCache* packages = nullptr;
  AbsentPathSet* absentPaths = nullptr;
  static ResourceContext Shared();
};

// Either a window of a disk file (a loose file, or a plain package entry read in place) or a
// block of decoded bytes. Lives on one thread's stack: Open, ReadAll, use Content, destroy.
class ResourceFile {
 public:
  ResourceFile() : ResourceFile(ResourceContext::Shared()) {}
  explicit ResourceFile(ResourceContext context) : context_(context) {}
  ResourceFile(const ResourceFile&) = delete;
  ResourceFile& operator=(const ResourceFile&) = delete;

  // Finds the resource `name` (UTF-8, "\" or "/" separators, as the window asks for it):
  // "opt.wdf" for "common\general/<name>", then "common\general", "common/common\general" and
  // "vezarir/common\general", each as packages first and loose files after.
  bool Open(std::string_view name);
  // Opens a disk file as a whole.
  bool OpenPath(const std::string& path);
  // Reads the whole resource into Content() and closes the disk file. False when nothing is open,
  // the size is 0 or the read falls short.
  bool ReadAll();
  // Moves to `position`, clamped to 0 .. size - 1.
  void Seek(std::int64_t position);
  // Reads at most the bytes left before the end; 0 when nothing is open.
  std::size_t Read(void* buffer, std::size_t count);
  // Closes the file and frees the block; Content() stays until the object is reopened or gone.
  void Close();

  // After ReadAll: the resource's bytes, with a 0 byte after them (data()[size()] == 0).
  std::string_view Content() const { return content_; }
  bool IsOpen() const { return file_.IsOpen() || inMemory_; }
  bool InMemory() const { return inMemory_; }
  std::int64_t Size() const { return size_; }
  std::int64_t Position() const { return position_; }
  // Disk mode: where the resource starts in its file.
  std::int64_t Base() const { return base_; }

 private:
  void Reset();
  bool OpenDisk(const std::string& diskPath);
  bool DirectoryStep(std::string_view name, const std::string* gbkName, std::string_view directory);
  bool PackageStep(std::string_view gbkEntry, std::string_view packageBase);
  bool LooseFileStep(std::string_view name, std::string_view directory);
  bool DirectoryReadable(std::string_view directory) const;

  ResourceContext context_;
  FileSource file_;
  std::string content_;
  std::int64_t base_ = 0;
  std::int64_t position_ = 0;
  std::int64_t size_ = 0;
  std::string block_;
  bool inMemory_ = false;
};

}  // namespace package
