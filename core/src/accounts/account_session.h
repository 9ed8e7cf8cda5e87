#pragma once
// Where the signed-in session lives: the vault (its stored text, kept only
// in the protected settings store under "account_session") and the keeper
// that owns the current session and the flag that the server rejected it.

#include <optional>
#include <string>

#include "accounts/account_models.h"
#include "store/key_value_store.h"
#include "util/clock.h"

namespace tavero {

class AccountSessionVault {
 public:
  virtual ~AccountSessionVault() = default;
  [[nodiscard]] virtual std::optional<std::string> read() = 0;
  virtual void write(const std::string& text) = 0;
  virtual void clear() = 0;
};

/// The vault on the application's store, under "account_session".
class KeyValueAccountSessionVault final : public AccountSessionVault {
 public:
  explicit KeyValueAccountSessionVault(KeyValueStore& store) : store_(store) {}
  std::optional<std::string> read() override;
  void write(const std::string& text) override;
  void clear() override;

 private:
  KeyValueStore& store_;
};

class AccountSessionKeeper {
 public:
  /// vault must outlive the keeper; an empty clock is appNow.
  AccountSessionKeeper(AccountSessionVault& vault, ClockFunction clock);

  /// Restores the stored session; none on any failure.
  const std::optional<AccountSession>& load();
  /// Makes and keeps the session of login; clears the removed flag.
  const AccountSession& signIn(const AccountLogin& login);
  /// Drops the session and clears the vault.
  void signOut();
  /// Drops a held session when the failure is notAuthenticated (the flag
  /// removed is then set). Whether it dropped one.
  bool applyError(const AccountApiException& error);
  void acknowledgeRemoved() { removed_ = false; }

  [[nodiscard]] const std::optional<AccountSession>& session() const { return session_; }
  [[nodiscard]] bool removed() const { return removed_; }

 private:
  AccountSessionVault& vault_;
  ClockFunction clock_;
  std::optional<AccountSession> session_;
  bool removed_ = false;
};

}  // namespace tavero
