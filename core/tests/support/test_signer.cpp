/*
 * Makes Ed25519 signatures through OpenSSL and encodes bytes as URL-safe base64 text. Each
 * constructor leaves the object with the raw secret and its public key; signing rebuilds an
 * OpenSSL key from the stored secret at every call, so no OpenSSL handle outlives the function
 * that made it. An OpenSSL call that fails ends in std::runtime_error.
 */
#include "support/test_signer.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace tavero::test {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key privateKey(const std::array<unsigned char, 32>& secret) {
  Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, secret.data(), secret.size()), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("Ed25519 key");
  return key;
}

}  // namespace

TestSigner::TestSigner() {
  Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free);
  if (!key) throw std::runtime_error("Ed25519 keygen");
  // length goes in as the room in the buffer and comes back as the bytes written, so it is set
  // again before the public key is read.
  std::size_t length = secret_.size();
  if (EVP_PKEY_get_raw_private_key(key.get(), secret_.data(), &length) != 1) throw std::runtime_error("raw key");
  length = publicKey_.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey_.data(), &length) != 1) throw std::runtime_error("raw key");
}

TestSigner::TestSigner(const std::array<unsigned char, 32>& secret) : secret_(secret) {
  Key key = privateKey(secret_);
  std::size_t length = publicKey_.size();
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey_.data(), &length) != 1) throw std::runtime_error("raw key");
}

std::vector<unsigned char> TestSigner::sign(std::string_view message) const {
  Key key = privateKey(secret_);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::vector<unsigned char> signature(64);
  std::size_t length = signature.size();
  // Ed25519 hashes internally, so no digest is named, and OpenSSL takes the message in one
  // EVP_DigestSign call, not in pieces.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    throw std::runtime_error("Ed25519 sign");
  }
  return signature;
}

std::string TestSigner::signBase64Url(std::string_view message) const { return base64UrlEncode(sign(message)); }

PublicKeyTable TestSigner::table(const std::string& kid) const { return PublicKeyTable{{kid, publicKey_}}; }

std::string base64UrlEncode(const std::vector<unsigned char>& bytes, bool padded) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // A single byte fills two characters, the second with four zero bits at its end: FF gives the
  // values 63 and 48, written "_w", or "_w==" when padded.
  if (rest == 1) {
    const unsigned v = bytes[i] << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (padded) out += "==";
  } else if (rest == 2) {
    // Sixteen bits need three characters, and the lowest two bits of the last one are zero.
    const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    if (padded) out += "=";
  }
  return out;
}

ReleaseTags testTags() { return {"TEST-APP-REL-v1", "TEST-ENG-REL-v1", "TEST-ENG-REL-v2"}; }

}  // namespace tavero::test
