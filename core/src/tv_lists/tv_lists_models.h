#pragma once
// What a TV and a phone say to each other inside sealed envelopes, and how a
// TV applies a phone's changes to its playlist sources.
//
// The TV describes its sources as TvListEntry values (TvListsState); the
// phone answers with at most ten operations (TvListsChanges); the TV applies
// them one after another through a TvListsTarget and answers with one
// TvListsOpResult per operation (TvListsResult).

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.h"

namespace tavero {

/// A message member of the wrong shape. The message names it: "cid", "ops",
/// or "<member> no es texto" for an entry.
class TvListsFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

/// Longest name, in UTF-16 units (what the phone side counts).
inline constexpr std::size_t kTvListsMaxName = 100;
/// Longest URL, in UTF-16 units.
inline constexpr std::size_t kTvListsMaxUrl = 2048;
/// Longest panel user name or password, in UTF-16 units.
inline constexpr std::size_t kTvListsMaxCredential = 256;
/// Most operations in one changes message.
inline constexpr std::size_t kTvListsMaxOps = 10;

/// One playlist as the phone sees it.
struct TvListEntry {
  std::optional<std::string> id;
  std::string name;
  std::string kind;  ///< "m3u" or "xtream" when valid
  std::optional<std::string> url;
  std::optional<std::string> epg;
  std::optional<std::string> server;
  std::optional<std::string> username;
  std::optional<std::string> password;
  bool active = false;

  [[nodiscard]] bool isXtream() const noexcept { return kind == "xtream"; }

  /// Members in order, each only where it applies: "id" (withId and
  /// present), "name", "kind", "url" (not xtream), "epg" (not xtream, present
  /// and non-empty), "server", "username", "password" (xtream), "active"
  /// (only true).
  [[nodiscard]] OrderedJson toJson(bool withId = true) const;
  /// Reads an object. Throws TvListsFormatError "<key> no es texto" for a
  /// text member of another type (null counts as absent). name, url, epg and
  /// server are trimmed; username and password are kept as given.
  [[nodiscard]] static TvListEntry fromJson(const OrderedJson& object);

  [[nodiscard]] TvListEntry copyWith(std::string newName) const;

  /// "invalid" for the first rule the entry breaks, else nothing.
  [[nodiscard]] std::optional<std::string> problem() const;

  /// The trimmed text, with "http://" in front when it holds no "://", when
  /// it then parses as an http or https URL with a host; else nothing. The
  /// text is returned as written, not re-serialised.
  [[nodiscard]] static std::optional<std::string> normalizeUrl(std::string_view text);
};

/// One operation of a changes message.
struct TvListsOp {
  std::string op;  ///< "add", "rename", "edit", "delete"; "" for an item that was no object
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<TvListEntry> list;

  [[nodiscard]] static TvListsOp fromJson(const OrderedJson& object);
  [[nodiscard]] OrderedJson toJson() const;
};

/// The phone's message: a change id of eight lower-case hexadecimal digits
/// and 1 to 10 operations.
struct TvListsChanges {
  std::string cid;
  std::vector<TvListsOp> ops;

  /// Throws TvListsFormatError "cid" or "ops", or an entry's error.
  [[nodiscard]] static TvListsChanges fromJson(const OrderedJson& object);
  [[nodiscard]] OrderedJson toJson() const;
};

/// The outcome of one operation.
struct TvListsOpResult {
  bool ok = false;
  std::optional<std::string> error;  ///< a result code when not ok
  std::optional<std::string> id;     ///< the list's id when ok

  [[nodiscard]] static TvListsOpResult success(std::optional<std::string> id) {
    return {true, std::nullopt, std::move(id)};
  }
  [[nodiscard]] static TvListsOpResult failure(std::string code) { return {false, std::move(code), std::nullopt}; }
  [[nodiscard]] OrderedJson toJson() const;
  bool operator==(const TvListsOpResult&) const = default;
};

/// The TV's answer to one changes message.
struct TvListsResult {
  std::string cid;
  long long rev = 1;
  std::vector<TvListsOpResult> results;

  /// The answer to a message that cannot be opened or read.
  [[nodiscard]] static TvListsResult unreadable(long long rev);
  [[nodiscard]] OrderedJson toJson() const;
};

/// The TV's lists as it announces them.
struct TvListsState {
  long long rev = 1;
  std::vector<TvListEntry> lists;
  std::vector<std::string> caps;
  int maxLists = 0;

  [[nodiscard]] OrderedJson toJson() const;
};

/// The operations a TV offers.
[[nodiscard]] const std::vector<std::string>& tvListsCapabilities();

/// An operation that failed with a result code ("not_found", "load_failed"...).
class TvListsApplyException : public std::runtime_error {
 public:
  explicit TvListsApplyException(std::string code);
  [[nodiscard]] const std::string& code() const noexcept { return code_; }

 private:
  std::string code_;
};

enum class TvListsChangeKind { added, updated, deleted };

/// A successful change, for the TV's own screen.
struct TvListsChangeNote {
  TvListsChangeKind kind = TvListsChangeKind::added;
  std::string name;
  bool operator==(const TvListsChangeNote&) const = default;
};

/// What the applier needs from the TV. Operations run on the event loop and
/// complete there, later or within the call; each completes exactly once.
/// A failure is passed as an exception: TvListsApplyException for a result
/// code, anything else counts as "failed".
class TvListsTarget {
 public:
  using Done = std::function<void(std::exception_ptr error)>;
  using Added = std::function<void(std::string id, std::exception_ptr error)>;

  virtual ~TvListsTarget() = default;

  /// The TV's lists in its order, each with its id.
  [[nodiscard]] virtual std::vector<TvListEntry> lists() const = 0;
  /// The most lists the TV accepts; 0: no cap.
  [[nodiscard]] virtual int maxLists() const = 0;
  /// The operations the TV advertises in its state (all four by default).
  [[nodiscard]] virtual std::vector<std::string> capabilities() const { return tvListsCapabilities(); }
  virtual void add(const TvListEntry& entry, Added done) = 0;
  virtual void rename(const std::string& id, const std::string& name, Done done) = 0;
  virtual void edit(const std::string& id, const TvListEntry& entry, Done done) = 0;
  virtual void remove(const std::string& id, Done done) = 0;
};

/// Applies the operations one after another (each sees the effects of the
/// ones before) and hands over one result per operation, in order. One
/// operation's failure never stops the others. target must stay alive until
/// done has run.
void applyTvListsChanges(const TvListsChanges& changes, TvListsTarget& target,
                         std::function<void(std::vector<TvListsOpResult>)> done);

/// Length of a UTF-8 text in UTF-16 units (ill-formed bytes count one each).
[[nodiscard]] std::size_t utf16Length(std::string_view text) noexcept;

}  // namespace tavero
