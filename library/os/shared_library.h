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

  // Loads the library at `path` (never searched for on the library path). On failure keeps the
  // loader's message in Error().
  bool Open(const std::string& path);
  bool Loaded() const { return handle_ != nullptr; }
  void* Symbol(const std::string& name) const;
  void Close();
  const std::string& Error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace os
