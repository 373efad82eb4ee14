// Loading a shared library by file name (LoadLibrary/GetProcAddress). The file keeps the name
// the client gives it, e.g. "zlmain.dll", although it is an ELF shared object here.
#pragma once

#include <string>

namespace os {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads the library at `path` (never searched for on the library path: a bare file name is
  // taken from the current directory). On failure keeps the loader's message in Error().
  bool Open(const std::string& path);
  bool Loaded() const { return handle_ != nullptr; }
  // The address of `name`, or nullptr with the loader's message in Error().
  void* Symbol(const std::string& name) const;
  void Close();
  // The message of the last failed Open or Symbol ("" after success).
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  mutable std::string error_;  // Symbol is a lookup, yet reports its failure here
};

}  // namespace os
