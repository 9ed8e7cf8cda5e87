#pragma once
// The store key: 32 random bytes that seal the settings file. It is the one
// item the player keeps in the desktop's secret service; a StoreKeyProvider
// reaches that service (the application supplies one over the desktop's
// keyring; core code never talks to it directly).

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tavero {

using StoreKey = std::array<unsigned char, 32>;

/// A new key from the secure random source.
StoreKey generateStoreKey();

/// The key as 64 lower-case hexadecimal digits, the form kept in the secret
/// service.
std::string encodeStoreKey(const StoreKey& key);

/// The key from its text form (upper or lower case digits); nothing when the
/// text is not exactly 64 hexadecimal digits.
std::optional<StoreKey> decodeStoreKey(std::string_view text);

/// Access to the secret service item that holds the store key in its text
/// form. Implementations block until the service answers or their time-out
/// passes; both calls throw StoreException with kind keyUnavailable (no
/// service, no answer in time) or keyRefused (the service denied access).
class StoreKeyProvider {
 public:
  virtual ~StoreKeyProvider() = default;
  /// The stored text, or nothing when no item exists yet.
  virtual std::optional<std::string> lookup() = 0;
  /// Creates or replaces the item.
  virtual void save(const std::string& text) = 0;
};

}  // namespace tavero
