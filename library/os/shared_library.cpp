#include "os/shared_library.h"

#include <dlfcn.h>

#include <utility>

namespace os {

SharedLibrary::~SharedLibrary() {
  Close();
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {
  other.error_.clear();
}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    error_ = std::move(other.error_);
    other.error_.clear();
  }
  return *this;
}

bool SharedLibrary::Open(const std::string& path) {
  Close();
  error_.clear();
  if (path.empty()) {
    error_ = "empty library path";
    return false;
  }
  // dlopen searches the library path for a name without a slash; LoadLibrary of a bare file
  // name means the file here.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* message = dlerror();
    error_ = message != nullptr ? message : "cannot load " + file;
    return false;
  }
  return true;
}

void* SharedLibrary::Symbol(const std::string& name) const {
  if (handle_ == nullptr) {
    error_ = "no library loaded";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name.c_str());
  // A null address without an error is a symbol whose value is null.
  const char* message = dlerror();
  error_ = message != nullptr ? message : "";
  return address;
}

void SharedLibrary::Close() {
  if (handle_ != nullptr) dlclose(std::exchange(handle_, nullptr));
}

}  // namespace os
