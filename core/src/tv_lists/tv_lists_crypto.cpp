/*
 * Turns a pairing key into a relay id and two secret keys, then uses those keys to seal JSON text
 * into base64 envelopes and open them again. Keys must be derived first, since sealing and opening
 * both take a finished key set. Sealing pads, encrypts, tags the result and encodes it; opening
 * undoes this in reverse, with a distinct error code for most stages. Both directions share the
 * same HMAC and AES helpers, so a change to the layout or to the order of tagged bytes must keep
 * the two in step.
 */
#include "tv_lists/tv_lists_crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <climits>
#include <memory>
#include <vector>

#include "util/base64.h"
#include "util/hex.h"
#include "util/random.h"
#include "util/utf8.h"

namespace tavero {
namespace {

constexpr std::size_t kHeader = 2;
constexpr std::size_t kIv = 16;
constexpr std::size_t kBlock = 16;
constexpr std::size_t kTag = 32;
// PKCS#7 adds at least one byte, so even an empty plaintext encrypts to one block; anything
// shorter than this cannot hold an envelope.
constexpr std::size_t kSmallest = kHeader + kIv + kBlock + kTag;  // 66
constexpr std::size_t kPadUnit = 256;

using Tag = std::array<unsigned char, kTag>;

[[noreturn]] void fail(const char* what) { throw std::runtime_error(what); }

// One deleter serves the three OpenSSL handle types; the pointer type picks the overload.
struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

/// HMAC-SHA-256 over several pieces, one context per call.
Tag hmac(std::span<const unsigned char> key, std::initializer_list<std::span<const unsigned char>> pieces) {
  std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) fail("HMAC unavailable");
  std::unique_ptr<EVP_MAC_CTX, MacDeleter> ctx(EVP_MAC_CTX_new(mac.get()));
  // A mutable array because OSSL_PARAM takes a non-const char pointer; the length 0 passed below
  // makes OpenSSL measure the string itself.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (!ctx || EVP_MAC_init(ctx.get(), key.data(), key.size(), params) != 1) fail("HMAC init failed");
  for (const auto& piece : pieces) {
    if (!piece.empty() && EVP_MAC_update(ctx.get(), piece.data(), piece.size()) != 1) fail("HMAC failed");
  }
  Tag out{};
  std::size_t written = 0;
  if (EVP_MAC_final(ctx.get(), out.data(), &written, out.size()) != 1 || written != out.size()) fail("HMAC failed");
  return out;
}

std::span<const unsigned char> bytesOf(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

/// One HKDF-SHA-256 expand block for a label: HMAC(prk, label | 0x01).
Tag expandOne(const Tag& prk, std::string_view label) {
  // HKDF numbers its output blocks from 1. One block gives 32 bytes, enough for either key, so no
  // second block is chained.
  const unsigned char counter = 1;
  return hmac(prk, {bytesOf(label), std::span<const unsigned char>(&counter, 1)});
}

// The pieces are joined without separators. That stays unambiguous because the id (32 characters),
// header (2 bytes) and IV (16 bytes) have fixed lengths and only the last piece varies.
Tag envelopeTag(const TvListsKeys& keys, std::span<const unsigned char> header, std::span<const unsigned char> iv,
                std::span<const unsigned char> ciphertext) {
  return hmac(keys.macKey(), {bytesOf(keys.id()), header, iv, ciphertext});
}

/// AES-256-CBC with PKCS#7; encrypt or decrypt. Decryption failures return
/// false (bad padding), other OpenSSL failures throw.
bool aes256Cbc(bool encrypt, const std::array<unsigned char, 32>& key, std::span<const unsigned char> iv,
               std::span<const unsigned char> in, std::vector<unsigned char>& out) {
  // OpenSSL takes and returns lengths as int; the spare block leaves room for the padding added on
  // encryption.
  if (in.size() > static_cast<std::size_t>(INT_MAX) - kBlock) fail("AES input too large");
  std::unique_ptr<EVP_CIPHER_CTX, MacDeleter> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1) {
    fail("AES init failed");
  }
  // Encryption can grow the data by a whole block: 256 bytes in give 272 out. The buffer is cut to
  // the real size at the end.
  out.resize(in.size() + kBlock);
  int n = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1) {
    if (encrypt) fail("AES failed");
    return false;
  }
  int last = 0;
  // The final step writes behind the n bytes already produced. When decrypting, this is where the
  // padding is checked, so a failure here is reported as false.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + n, &last) != 1) {
    if (encrypt) fail("AES failed");
    return false;
  }
  out.resize(static_cast<std::size_t>(n + last));
  return true;
}

/// Compares all 32 bytes, folding every difference into one value that is
/// tested once at the end, so the time does not depend on where they differ.
bool tagsEqual(std::span<const unsigned char> a, const Tag& b) noexcept {
  // The caller must pass at least 32 bytes in a; openAs ensures this with its length check.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < kTag; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

TvListsKeys TvListsKeys::generate(std::string_view salt) {
  const std::vector<unsigned char> key = secureRandomBytes(kTvListsKeyLength);
  return derive(salt, key);
}

TvListsKeys TvListsKeys::derive(std::string_view salt, std::span<const unsigned char> key) {
  // The key is checked before the salt, so when both are wrong the caller sees the key error.
  if (key.size() != kTvListsKeyLength) throw TvListsKeyLengthError(key.size());
  if (salt.size() != kTvListsSaltLength) throw std::invalid_argument("salt");
  TvListsKeys keys;
  std::copy(key.begin(), key.end(), keys.key_.begin());
  // The HKDF extract step: the salt is the HMAC key and the pairing key is the message. Swapping
  // them would give different keys from those of the other end.
  const Tag prk = hmac(bytesOf(salt), {key});
  const Tag id = expandOne(prk, "id");
  // Only the first 16 of the 32 bytes are used, which makes 32 hex digits.
  keys.id_ = hexEncode(std::span<const unsigned char>(id.data(), 16), HexCase::lower);
  // Separate labels keep the encryption and MAC keys independent of each other and of the id the
  // relay sees. Both ends must use the same label text.
  keys.encKey_ = expandOne(prk, "enc");
  keys.macKey_ = expandOne(prk, "mac");
  return keys;
}

std::string TvListsKeys::fragment() const { return base64UrlEncodeUnpadded(key_); }

std::string TvListsKeys::qrUrl(std::string_view base) const {
  std::string url(base);
  url.push_back('#');
  url += fragment();
  return url;
}

std::string_view tvListsEnvelopeName(TvListsEnvelopeType type) noexcept {
  switch (type) {
    case TvListsEnvelopeType::state:
      return "state";
    case TvListsEnvelopeType::changes:
      return "changes";
    case TvListsEnvelopeType::result:
      return "result";
  }
  // Reached only for a value outside the enumerators, such as one cast from a raw byte.
  return "";
}

TvListsCryptoException::TvListsCryptoException(std::string code)
    : std::runtime_error("TvListsCryptoException(" + code + ")"), code_(std::move(code)) {}

TvListsCrypto::TvListsCrypto(TvListsRandom random) : random_(std::move(random)) {
  // Calling an empty std::function would throw, so the default source is put in place here and
  // seal needs no check.
  if (!random_) {
    random_ = [](std::span<unsigned char> out) {
      const std::vector<unsigned char> bytes = secureRandomBytes(out.size());
      std::copy(bytes.begin(), bytes.end(), out.begin());
    };
  }
}

std::size_t TvListsCrypto::paddedLength(std::size_t n) noexcept {
  // Rounds up to whole units: 256 bytes give 1 unit (256), 257 give 2 (512). Zero bytes give 0
  // units, which the next line raises to 1.
  const std::size_t units = (n + kPadUnit - 1) / kPadUnit;
  return (units == 0 ? 1 : units) * kPadUnit;
}

// The text is sealed as given, without a look at its content; openAs rejects it later unless it is
// a JSON object whose "t" names the same type.
std::string TvListsCrypto::seal(const TvListsKeys& keys, TvListsEnvelopeType type, std::string_view text) const {
  std::array<unsigned char, kIv> iv{};
  random_(iv);
  // Spaces are harmless after JSON text, so no length field is needed, and the envelope size shows
  // the text length only in steps of 256 bytes.
  std::vector<unsigned char> plain(paddedLength(text.size()), ' ');
  std::copy(text.begin(), text.end(), plain.begin());
  std::vector<unsigned char> ciphertext;
  aes256Cbc(true, keys.encKey(), iv, plain, ciphertext);
  const std::array<unsigned char, kHeader> header{1, static_cast<unsigned char>(type)};
  // The tag is computed over the ciphertext, not the plaintext, which is what lets openAs verify
  // before decrypting.
  const Tag tag = envelopeTag(keys, header, iv, ciphertext);

  std::vector<unsigned char> out;
  out.reserve(kHeader + kIv + ciphertext.size() + kTag);
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), iv.begin(), iv.end());
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  out.insert(out.end(), tag.begin(), tag.end());
  return base64Encode(out);
}

OrderedJson TvListsCrypto::openAs(const TvListsKeys& keys, std::string_view envelope,
                                  TvListsEnvelopeType expected) const {
  const auto decoded = base64DecodeStrict(envelope);
  if (!decoded) throw TvListsCryptoException("base64");
  const std::vector<unsigned char>& bytes = *decoded;
  const std::size_t length = bytes.size();
  // The IV, ciphertext and tag are all multiples of 16, so a well-formed length leaves the 2
  // header bytes as remainder. A text of up to 256 bytes seals to 2 + 16 + 272 + 32 = 322, and 322
  // % 16 is 2.
  if (length < kSmallest || length % kBlock != kHeader) throw TvListsCryptoException("length");
  if (bytes[0] != 1) throw TvListsCryptoException("version");
  if (bytes[1] != static_cast<unsigned char>(expected)) throw TvListsCryptoException("type");

  const std::span<const unsigned char> all(bytes);
  const auto header = all.subspan(0, kHeader);
  const auto iv = all.subspan(kHeader, kIv);
  // The length check above keeps this subtraction from wrapping below zero and leaves at least one
  // block: 322 bytes give 272 of ciphertext.
  const auto ciphertext = all.subspan(kHeader + kIv, length - kHeader - kIv - kTag);
  const auto tag = all.subspan(length - kTag);
  // With the tag tested first, the "padding" code can arise only for an envelope tagged with the
  // right MAC key.
  if (!tagsEqual(tag, envelopeTag(keys, header, iv, ciphertext))) throw TvListsCryptoException("tag");

  std::vector<unsigned char> plain;
  if (!aes256Cbc(false, keys.encKey(), iv, ciphertext, plain)) throw TvListsCryptoException("padding");

  std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
  if (!isValidUtf8(text)) throw TvListsCryptoException("json");
  // Removes the padding spaces added by seal, along with other trailing JSON whitespace.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  auto value = parseJson(text);
  if (!value) throw TvListsCryptoException("json");
  if (!value->is_object()) throw TvListsCryptoException("content");
  // The type is checked again inside the encrypted text, so the header byte and the content must
  // agree.
  const auto t = value->find("t");
  if (t == value->end() || !t->is_string() || t->get<std::string>() != tvListsEnvelopeName(expected)) {
    throw TvListsCryptoException("content");
  }
  return std::move(*value);
}

}  // namespace tavero
