/*
 * Checks, writes back and verifies a single installer record. UpdateRelease::tryParse accepts a
 * record only when all six fields have the right type and the file name, hash and size pass their
 * rules; version, kid and sig are merely required to be strings. The signature is a separate step:
 * verify rebuilds the signed text through message and hands it over with kid and sig, so a parsed
 * record is not yet a verified one.
 */
#include "update/update_release.h"

namespace tavero {

namespace {

bool isNameChar(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

bool isAlnum(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool isReleaseFileName(std::string_view text) noexcept {
  // A stem of 1 to 100 name characters starting with a letter or digit, then
  // ".exe", ".AppImage" or ".dmg". The stem may itself hold points, so any of
  // the three endings that leaves a valid stem is a match.
  for (std::string_view ext : {std::string_view(".exe"), std::string_view(".AppImage"), std::string_view(".dmg")}) {
    // An ending alone, such as ".exe", has no stem and is refused. Since a slash is no name
    // character and the first must be a letter or digit, "../a.exe" fails and the name cannot lead
    // out of the download folder.
    if (text.size() <= ext.size() || !text.ends_with(ext)) continue;
    const std::string_view stem = text.substr(0, text.size() - ext.size());
    if (stem.empty() || stem.size() > 100 || !isAlnum(stem.front())) continue;
    bool ok = true;
    for (char c : stem) ok = ok && isNameChar(c);
    if (ok) return true;
  }
  return false;
}

// Upper-case digits are refused because fetchInstaller compares the hash as plain text.
bool isSha256Hex(std::string_view text) noexcept {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::optional<UpdateRelease> UpdateRelease::tryParse(const OrderedJson& value) {
  if (!value.is_object()) return std::nullopt;
  // The returned pointers refer into value, so they hold only while it lives; the strings are
  // copied when the record is built.
  auto text = [&](const char* key) -> const std::string* {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
  };
  const std::string* version = text("version");
  const std::string* file = text("file");
  const std::string* sha = text("sha256");
  const std::string* kid = text("kid");
  const std::string* sig = text("sig");
  const auto size = value.find("size");
  if (!version || !file || !sha || !kid || !sig || size == value.end()) return std::nullopt;
  std::uint64_t bytes = 0;
  // Asked first because is_number_integer is true for unsigned values as well. The signed branch
  // rejects zero and negatives before the cast, and a fraction such as 5.0 is refused.
  if (size->is_number_unsigned()) {
    bytes = size->get<std::uint64_t>();
  } else if (size->is_number_integer()) {
    const auto signedSize = size->get<std::int64_t>();
    if (signedSize < 1) return std::nullopt;
    bytes = static_cast<std::uint64_t>(signedSize);
  } else {
    return std::nullopt;
  }
  if (!isReleaseFileName(*file) || !isSha256Hex(*sha) || bytes < 1 || bytes > kMaxSize) return std::nullopt;
  // Filled by position, so the order must follow the declaration of the fields; most are strings,
  // and a swap would still compile.
  return UpdateRelease{*version, *file, *sha, bytes, *kid, *sig};
}

OrderedJson UpdateRelease::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["version"] = version;
  out["file"] = file;
  out["sha256"] = sha256;
  out["size"] = size;
  out["kid"] = kid;
  out["sig"] = sig;
  return out;
}

// Plain joining: downloadBase must bring its own final slash.
std::string UpdateRelease::url(std::string_view downloadBase) const { return std::string(downloadBase) + file; }

std::string UpdateRelease::message(const ReleaseTags& tags) const {
  return appReleaseText(tags, version, file, sha256, size);
}

bool UpdateRelease::verify(const PublicKeyTable& keys, const ReleaseTags& tags) const noexcept {
  // The function is noexcept, so an exception escaping from building the text or checking the
  // signature would end the program; here it counts as not verified.
  try {
    if (!tags.valid()) return false;
    return verifyReleaseSignature(keys, kid, sig, message(tags));
  } catch (...) {
    return false;
  }
}

}  // namespace tavero
