/*
 * Hashes bytes through OpenSSL's EVP interface and returns the digest as hex text. The one-shot
 * functions share digestHex, while Sha256Stream keeps one EVP context alive from its constructor
 * through the update calls to hex. A failing OpenSSL call becomes a std::runtime_error.
 */
#include "util/digest.h"

#include <openssl/evp.h>

#include <span>
#include <stdexcept>

#include "util/hex.h"

namespace tavero {

namespace {

std::string digestHex(std::string_view bytes, const EVP_MD* kind, const char* failure) {
  // Room for the largest EVP digest; length then says how much was filled, 20 bytes for SHA-1.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, kind, nullptr) != 1) {
    throw std::runtime_error(failure);
  }
  return hexEncode(std::span<const unsigned char>(digest, length));
}

}  // namespace

std::string sha1Hex(std::string_view bytes) { return digestHex(bytes, EVP_sha1(), "SHA-1 failed"); }

std::string sha256Hex(std::string_view bytes) { return digestHex(bytes, EVP_sha256(), "SHA-256 failed"); }

struct Sha256Stream::Context {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
};

Sha256Stream::Sha256Stream() : context_(std::make_unique<Context>()) {
  if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
}

// Defaulted here because destroying the unique_ptr needs the complete Context.
Sha256Stream::~Sha256Stream() = default;

void Sha256Stream::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 failed");
}

std::string Sha256Stream::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Finalising closes the context, so neither update nor hex may follow.
  if (EVP_DigestFinal_ex(context_->md.get(), digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
  return hexEncode(std::span<const unsigned char>(digest, length));
}

}  // namespace tavero
