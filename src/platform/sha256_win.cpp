#include "platform/wide_win.h"
// After windows.h:
#include <bcrypt.h>

#include "platform/sha256.h"

namespace dorvane::platform {
namespace {

// The algorithm provider is opened once and shared: opening it is slow, and
// hash objects made from it may be used on any thread.
BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) h = nullptr;
    return h;
  }();
  return handle;
}

class CngSha256 final : public Sha256 {
 public:
  explicit CngSha256(BCRYPT_HASH_HANDLE h) : h_(h) {}
  ~CngSha256() override { ::BCryptDestroyHash(h_); }
  Status update(const void* data, size_t size) override {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
      const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
      if (!BCRYPT_SUCCESS(::BCryptHashData(h_, const_cast<PUCHAR>(p), chunk, 0))) {
        return Err("sha256: update failed");
      }
      p += chunk;
      size -= chunk;
    }
    return {};
  }
  Result<std::string> finishHex() override {
    unsigned char digest[32];
    if (!BCRYPT_SUCCESS(::BCryptFinishHash(h_, digest, sizeof digest, 0))) return Err("sha256: final failed");
    return hexDigits(digest, sizeof digest);
  }

 private:
  const BCRYPT_HASH_HANDLE h_;
};

}  // namespace

Result<std::unique_ptr<Sha256>> Sha256::create() {
  BCRYPT_ALG_HANDLE alg = provider();
  BCRYPT_HASH_HANDLE h = nullptr;
  // The hash object's memory is allocated by CNG itself (null buffer).
  if (!alg || !BCRYPT_SUCCESS(::BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0))) {
    return Err("sha256: cannot start digest");
  }
  return std::unique_ptr<Sha256>(std::make_unique<CngSha256>(h));
}

}  // namespace dorvane::platform
