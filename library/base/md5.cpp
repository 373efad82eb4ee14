/*
 * Wraps OpenSSL's EVP MD5 behind a private State that holds the digest context. The constructor
 * creates and initialises the context, Update feeds bytes, and Finish writes the digest and
 * initialises again so the same object can hash a new message. Md5Of and Md5OfFile use a fresh Md5
 * per call, and ToHex renders a digest as lower-case hex.
 */
#include "base/md5.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace base {

struct Md5::State {
  EVP_MD_CTX* ctx = nullptr;
};

namespace {
void Restart(EVP_MD_CTX* ctx) {
  // Used by both the constructor and Finish, so either can throw on failure.
  if (EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) != 1) throw std::runtime_error("MD5 init failed");
}
}  // namespace

Md5::Md5() : state_(new State) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx == nullptr) throw std::bad_alloc();
  Restart(state_->ctx);
}

Md5::~Md5() {
  EVP_MD_CTX_free(state_->ctx);
  delete state_;
}

void Md5::Update(const void* data, std::size_t size) {
  // An empty update is skipped, so data may be null when size is 0.
  if (size != 0) EVP_DigestUpdate(state_->ctx, data, size);
}

Md5Digest Md5::Finish() {
  Md5Digest digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, digest.data(), &length);
  // Restarting here is what lets Finish begin a new digest without a new object.
  Restart(state_->ctx);
  return digest;
}

Md5Digest Md5Of(std::string_view bytes) {
  Md5 md5;
  md5.Update(bytes);
  return md5.Finish();
}

std::optional<Md5Digest> Md5OfFile(const std::string& path, std::size_t blockSize) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), &std::fclose);
  if (!file) return std::nullopt;
  // A zero blockSize becomes 1 so fread still makes progress.
  std::vector<char> buffer(blockSize == 0 ? 1 : blockSize);
  Md5 md5;
  for (;;) {
    std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    md5.Update(buffer.data(), n);
    // A short read means end of file or an error. For example, a file of exactly 64 KiB takes one
    // full read, then a read of 0 that Update skips, and the loop ends.
    if (n < buffer.size()) break;
  }
  // Tells a read error apart from end of file after the short read.
  if (std::ferror(file.get())) return std::nullopt;
  return md5.Finish();
}

std::string ToHex(const Md5Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(32);
  for (std::uint8_t b : digest) {
    // High nibble first, so the byte 0xA5 gives "a5".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace base
