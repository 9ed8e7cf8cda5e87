#pragma once
// The store key's home: one item in the desktop's secret service (GNOME
// Keyring, KWallet, ... through QtKeychain), under a service name and a key
// name. QtKeychain's plaintext fallback is never enabled.
//
// Each call blocks its thread, running a local event loop, until the service
// answers or the time-out passes (a read may be sent ahead, see startLookup):
// a keyring that waits on a prompt nobody can see must not hang the player.
// Call from a thread with a Qt event loop (the GUI thread at start-up) and
// only after the application object exists.

#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "store/store_key.h"

namespace tavero {

class SecretServiceKeyProvider final : public StoreKeyProvider {
 public:
  /// Long enough for a user to type the keyring password into an unlock
  /// prompt; a service that stays silent that long counts as unavailable.
  static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};
  static constexpr const char* kDefaultService = "Tavero.TV";
  static constexpr const char* kDefaultKeyName = "settings-store-key";

  explicit SecretServiceKeyProvider(QString service = QString::fromLatin1(kDefaultService),
                                    QString keyName = QString::fromLatin1(kDefaultKeyName),
                                    std::chrono::milliseconds timeout = kDefaultTimeout);

  ~SecretServiceKeyProvider() override;
  SecretServiceKeyProvider(const SecretServiceKeyProvider&) = delete;
  SecretServiceKeyProvider& operator=(const SecretServiceKeyProvider&) = delete;

  /// Sends the read request now and returns at once; the next lookup() takes
  /// its answer, waiting only for what is left of the time-out counted from
  /// here. The request travels, and the service answers, while this thread
  /// does other work; the answer itself is taken from this thread's event
  /// loop. A second call before lookup() does nothing.
  void startLookup();
  std::optional<std::string> lookup() override;
  void save(const std::string& text) override;
  /// Deletes the item; deleting a missing item is no error. Throws like save.
  void remove();

 private:
  QString service_;
  QString keyName_;
  std::chrono::milliseconds timeout_;
  struct PendingRead;
  std::unique_ptr<PendingRead> pending_;
};

}  // namespace tavero
