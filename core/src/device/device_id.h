#pragma once
// The identifier of this installation and where it came from.
//
// A DeviceId is 16 upper-case hexadecimal digits. Where the machine reports a
// usable identifier, the id is derived from it by a keyed hash (so it
// survives a reinstallation and only the hash ever leaves the machine);
// otherwise a random id is created once and kept in the settings store.

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavero {

/// Tests whether a machine identifier tells machines apart.
struct HardwareId {
  /// False for nothing, for fewer than 8 characters once trimmed, for the
  /// known placeholder values (compared trimmed and lower-cased: "unknown",
  /// "uninitialized", "to be filled by o.e.m.", ...), and for fewer than 2
  /// distinct characters once every "-" is removed (all zeros, for example).
  static bool isUsable(std::optional<std::string_view> text);
};

/// Raised by DeviceId::fromHardwareId for an identifier that is not usable.
class HardwareIdException : public std::invalid_argument {
 public:
  explicit HardwareIdException(std::string rejected)
      : std::invalid_argument("No identifica a un dispositivo"), value_(std::move(rejected)) {}
  /// Name of the rejected argument: "hardwareId".
  static constexpr std::string_view argumentName() { return "hardwareId"; }
  /// The rejected value.
  const std::string& value() const noexcept { return value_; }

 private:
  std::string value_;
};

class DeviceId {
 public:
  /// The id in a text that holds 16 hexadecimal digits once every "-" and
  /// white space is removed and the letters are upper-cased
  /// ("0123-4567-89ab-cdef", " 0123456789abcdef "); nothing otherwise.
  static std::optional<DeviceId> tryParse(std::string_view text);
  /// A new random id (8 bytes of the secure random source).
  static DeviceId generate();
  /// The id derived from a usable machine identifier: the first 8 bytes of
  /// HMAC-SHA256 under kDeviceIdHashKey of the identifier trimmed and
  /// lower-cased. Throws HardwareIdException when it is not usable.
  static DeviceId fromHardwareId(std::string_view hardwareId);

  /// The 16 upper-case hexadecimal digits.
  const std::string& value() const noexcept { return value_; }
  /// Four groups of four digits joined by "-": "0123-4567-89AB-CDEF".
  std::string display() const;

  friend bool operator==(const DeviceId&, const DeviceId&) = default;

 private:
  explicit DeviceId(std::string value) : value_(std::move(value)) {}
  std::string value_;
};

enum class DeviceIdSource {
  /// Derived from the machine identifier; stable across reinstallation.
  hardware,
  /// Random, kept in the settings store; lost with the store.
  generated,
};

struct DeviceIdentity {
  DeviceId id;
  DeviceIdSource source;

  /// Stable when derived from the machine.
  bool isStable() const noexcept { return source == DeviceIdSource::hardware; }
  friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

}  // namespace tavero

template <>
struct std::hash<tavero::DeviceId> {
  std::size_t operator()(const tavero::DeviceId& id) const noexcept { return std::hash<std::string>()(id.value()); }
};
