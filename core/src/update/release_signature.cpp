/*
 * Builds the canonical text of a release record and checks an Ed25519 signature over it with
 * OpenSSL. A caller makes the text with appReleaseText or engineReleaseText and passes it, with
 * the key id and the encoded signature, to verifyReleaseSignature. That finds the key, decodes the
 * signature and calls verifyEd25519. makePublicKeyTable fills the key table through the same
 * base64 decoder, but with stricter rules on the input.
 */
#include "update/release_signature.h"

#include <openssl/evp.h>

#include <memory>

namespace tavero {

namespace {

int base64Value(char c) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

std::string joinLines(std::initializer_list<std::string_view> lines) {
  std::string text;
  bool first = true;
  for (std::string_view line : lines) {
    if (!first) text += '\n';
    text += line;
    first = false;
  }
  return text;
}

}  // namespace

bool ReleaseTags::valid() const noexcept {
  auto printable = [](const std::string& tag) {
    if (tag.size() != 15) return false;
    for (char c : tag) {
      // Bytes above 0x7e fail whether char is signed or not: as negative values they fall under
      // the lower bound. Spaces and line feeds fail too, so a tag stays on one line of the text.
      if (c < 0x21 || c > 0x7e) return false;
    }
    return true;
  };
  if (!printable(app) || !printable(enginePlain) || !printable(engineCompressed)) return false;
  if (app == enginePlain || app == engineCompressed || enginePlain == engineCompressed) return false;
  // As the tags are already known to differ, equal first 14 characters mean that only the last one
  // tells them apart.
  return enginePlain.compare(0, 14, engineCompressed, 0, 14) == 0;
}

std::optional<std::vector<unsigned char>> decodeBase64Lenient(std::string_view text) noexcept {
  try {
    std::size_t end = text.size();
    std::size_t padding = 0;
    // At most two "=" are taken off. A third stays in the body, where base64Value refuses it.
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
      --end;
      ++padding;
    }
    const std::string_view body = text.substr(0, end);
    // With its padding the text must be a whole number of quads; without it,
    // one character past a quad boundary can never be completed.
    if (padding > 0 && text.size() % 4 != 0) return std::nullopt;
    if (body.size() % 4 == 1) return std::nullopt;
    std::vector<unsigned char> out;
    out.reserve(body.size() * 3 / 4);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (char c : body) {
      const int value = base64Value(c);
      if (value < 0) return std::nullopt;
      // Each character adds six bits, and a byte is taken out as soon as eight are there. "QQ=="
      // has the body "QQ", 16 and 16, making 1040 in twelve bits; shifted right by four that is
      // 65, the byte "A". Older bits that run off the top of the unsigned buffer have already been
      // written out.
      buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xffu));
      }
    }
    // Bits short of a full byte are dropped: 43 characters hold 258 bits and give 32 bytes, with
    // two bits left over.
    return out;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<PublicKeyTable> makePublicKeyTable(std::string_view keyId, std::string_view keyBase64Url) {
  const bool idShape = keyId.size() == 7 && isDigit(keyId[0]) && isDigit(keyId[1]) && isDigit(keyId[2]) &&
                       isDigit(keyId[3]) && keyId[4] == '-' && isDigit(keyId[5]) && isDigit(keyId[6]);
  if (!idShape || keyBase64Url.size() != 43) return std::nullopt;
  // The decoder takes both alphabets and padding, so the characters that are not base64url are
  // refused here first.
  for (char c : keyBase64Url) {
    if (c == '+' || c == '/' || c == '=') return std::nullopt;
  }
  auto bytes = decodeBase64Lenient(keyBase64Url);
  if (!bytes || bytes->size() != 32) return std::nullopt;
  std::array<unsigned char, 32> key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  PublicKeyTable table;
  table.emplace(std::string(keyId), key);
  return table;
}

std::string appReleaseText(const ReleaseTags& tags, std::string_view version, std::string_view file,
                           std::string_view sha256, std::uint64_t size) {
  const std::string sizeText = std::to_string(size);
  // The order of the lines is part of the signed bytes. Moving, adding or reformatting one makes
  // existing signatures fail.
  return joinLines({tags.app, "linux", version, file, sha256, sizeText});
}

std::string engineReleaseText(const ReleaseTags& tags, std::string_view platformKey, const EngineSignedFields& f) {
  const std::string sizeText = std::to_string(f.size);
  // The presence of an encoding chooses both the tag and the number of lines. Without one,
  // binarySha256 and binarySize are ignored.
  if (!f.encoding) {
    return joinLines({tags.enginePlain, platformKey, f.version, f.file, f.sha256, sizeText, f.license});
  }
  const std::string binarySizeText = std::to_string(f.binarySize);
  return joinLines({tags.engineCompressed, platformKey, f.version, f.file, f.sha256, sizeText, f.license, *f.encoding,
                    f.binarySha256, binarySizeText});
}

bool verifyEd25519(std::span<const unsigned char> publicKey, std::string_view message,
                   std::span<const unsigned char> signature) noexcept {
  if (publicKey.size() != 32 || signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()), &EVP_PKEY_free);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!context) return false;
  // The digest argument is null because Ed25519 does its own hashing; OpenSSL refuses a digest
  // named here.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Compared with 1 because OpenSSL may return 0 for a mismatch and a negative value for other
  // errors, which would count as true in a plain test.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

bool verifyReleaseSignature(const PublicKeyTable& keys, std::string_view kid, std::string_view sig,
                            std::string_view message) noexcept {
  // The table's std::less<> lets a string_view be looked up without building a std::string, which
  // could throw inside this noexcept function.
  const auto found = keys.find(kid);
  if (found == keys.end()) return false;
  const auto decoded = decodeBase64Lenient(sig);
  if (!decoded) return false;
  return verifyEd25519(found->second, message, *decoded);
}

}  // namespace tavero
