/*
 * Implements Sha256 with OpenSSL's EVP digest interface. create allocates a context and
 * initialises it for SHA-256, and the object owns that context and frees it on destruction. update
 * feeds bytes into the context, and finishHex finalises it and passes the digest bytes to
 * hexDigits.
 */
#include <openssl/evp.h>

#include "platform/sha256.h"

namespace dorvane::platform {
namespace {

class OpenSslSha256 final : public Sha256 {
 public:
  explicit OpenSslSha256(EVP_MD_CTX* md) : md_(md) {}
  ~OpenSslSha256() override { EVP_MD_CTX_free(md_); }
  Status update(const void* data, size_t size) override {
    if (EVP_DigestUpdate(md_, data, size) != 1) return Err("sha256: update failed");
    return {};
  }
  Result<std::string> finishHex() override {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // OpenSSL reports 32 bytes for SHA-256, which gives 64 hex digits.
    if (EVP_DigestFinal_ex(md_, digest, &length) != 1) return Err("sha256: final failed");
    return hexDigits(digest, length);
  }

 private:
  EVP_MD_CTX* const md_;
};

}  // namespace

Result<std::unique_ptr<Sha256>> Sha256::create() {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  if (!md) return Err("sha256: cannot start digest");
  if (EVP_DigestInit_ex(md, EVP_sha256(), nullptr) != 1) {
    // No object owns the context yet, so it is freed here.
    EVP_MD_CTX_free(md);
    return Err("sha256: cannot start digest");
  }
  return std::unique_ptr<Sha256>(std::make_unique<OpenSslSha256>(md));
}

}  // namespace dorvane::platform
