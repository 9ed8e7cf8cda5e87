/*
 * Holds the signed-in session in memory and mirrors it as text under one key of the settings
 * store. Signing in encodes and writes it, loading reads and decodes it, and signing out or a
 * notAuthenticated failure erases both copies.
 */
#include "accounts/account_session.h"

#include <exception>
#include <utility>

#include "store/store_keys.h"

namespace tavero {

std::optional<std::string> KeyValueAccountSessionVault::read() { return store_.getString(storekeys::accountSession); }

void KeyValueAccountSessionVault::write(const std::string& text) { store_.setString(storekeys::accountSession, text); }

void KeyValueAccountSessionVault::clear() { store_.remove(storekeys::accountSession); }

AccountSessionKeeper::AccountSessionKeeper(AccountSessionVault& vault, ClockFunction clock)
    : vault_(vault), clock_(clock ? std::move(clock) : ClockFunction(appNow)) {}

const std::optional<AccountSession>& AccountSessionKeeper::load() {
  try {
    session_ = AccountSession::decode(vault_.read());
  } catch (const std::exception&) {
    // A vault that throws counts as having no session; the stored text is left alone, so a later
    // load can still find it.
    session_.reset();
  }
  return session_;
}

const AccountSession& AccountSessionKeeper::signIn(const AccountLogin& login) {
  session_ = AccountSession::fromLogin(login, clock_());
  removed_ = false;
  vault_.write(session_->encode());
  return *session_;
}

void AccountSessionKeeper::signOut() {
  session_.reset();
  vault_.clear();
}

bool AccountSessionKeeper::applyError(const AccountApiException& error) {
  // With no session held the failure is ignored, so a late rejection after signOut() does not set
  // removed_.
  if (!session_ || error.code != AccountErrorCode::notAuthenticated) return false;
  session_.reset();
  removed_ = true;
  vault_.clear();
  return true;
}

}  // namespace tavero
