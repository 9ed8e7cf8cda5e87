/*
 * Decides whether a machine identifier is distinctive enough, and builds device ids from text,
 * random bytes or such an identifier. isUsable and fromHardwareId share normalizedHardwareId, so
 * the text that is tested is the text that is hashed, and a change of case or surrounding blanks
 * keeps the id.
 */
#include "device/device_id.h"

#include <algorithm>
#include <array>
#include <set>

#include "device/keyed_hash.h"
#include "util/hex.h"
#include "util/random.h"
#include "util/text.h"
#include "util/utf8.h"

namespace tavero {
namespace {

// Values firmware, virtual machines and images report instead of a real
// identifier. "uninitialized" is what systemd leaves in /etc/machine-id
// before the first boot completes; accepting it would give every such
// machine the same id.
constexpr std::array<std::string_view, 8> kPlaceholders = {
    "9774d56d682e549c",       "unknown",       "null",          "none", "default string",
    "to be filled by o.e.m.", "not specified", "uninitialized",
};

std::string normalizedHardwareId(std::string_view text) { return toLowerText(trimText(text)); }

bool isHexUpper(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

bool HardwareId::isUsable(std::optional<std::string_view> text) {
  if (!text) return false;
  const std::string id = normalizedHardwareId(*text);
  std::size_t length = 0;
  std::set<char32_t> distinct;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (nextCodePoint(id, pos, cp)) {
    ++length;
    // Hyphens count towards the length but not here: an all-zero UUID has 36 characters but only
    // one distinct one, so it fails.
    if (cp != U'-') distinct.insert(cp);
  }
  if (length < 8) return false;
  // The comparison is exact on lower-cased text, so entries added to kPlaceholders must be lower
  // case.
  if (std::find(kPlaceholders.begin(), kPlaceholders.end(), id) != kPlaceholders.end()) return false;
  return distinct.size() >= 2;
}

std::optional<DeviceId> DeviceId::tryParse(std::string_view text) {
  std::string digits;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (nextCodePoint(text, pos, cp)) {
    if (cp == U'-' || isTrimSpace(cp)) continue;
    if (cp >= U'a' && cp <= U'z') cp = cp - U'a' + U'A';
    // Non-ASCII must go before the cast to char, which could turn U+0130 into "0". A 17th digit
    // ends the parse here, while a letter such as G is caught by the final check.
    if (cp > 0x7F || digits.size() == 16) return std::nullopt;
    digits.push_back(static_cast<char>(cp));
  }
  if (digits.size() != 16 || !std::all_of(digits.begin(), digits.end(), isHexUpper)) return std::nullopt;
  return DeviceId(std::move(digits));
}

DeviceId DeviceId::generate() { return DeviceId(randomHex(8)); }

DeviceId DeviceId::fromHardwareId(std::string_view hardwareId) {
  if (!HardwareId::isUsable(hardwareId)) throw HardwareIdException(std::string(hardwareId));
  const Sha256Digest digest = hmacSha256(kDeviceIdHashKey, normalizedHardwareId(hardwareId));
  // The first 8 of the 32 digest bytes give the 16 digits.
  return DeviceId(hexEncode(std::span<const unsigned char>(digest.data(), 8), HexCase::upper));
}

std::string DeviceId::display() const {
  std::string text;
  // tryParse drops these hyphens again, so the displayed form can be read back.
  for (std::size_t i = 0; i < value_.size(); i += 4) {
    if (i > 0) text.push_back('-');
    text.append(value_, i, 4);
  }
  return text;
}

}  // namespace tavero
