/*
 * Turns the playlist messages between a TV and a phone into JSON and back, checks their entries,
 * and runs a batch of changes against the TV's lists. TvListsChanges::fromJson reads each
 * operation and its entry; a bad cid, ops array or entry text throws, while other faults stay in
 * the operation and become its failure result later. applyTvListsChanges puts the batch in a
 * shared ApplyRun, whose next() passes one operation at a time to applyOne and starts the
 * following one only after a result has arrived. The target may finish within the call or later,
 * so the callbacks keep the run alive.
 */
#include "tv_lists/tv_lists_models.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "util/text.h"
#include "util/url.h"
#include "util/utf8.h"

namespace tavero {
namespace {

/// A text member: absent or null gives nothing, a text gives it, anything
/// else is a format error naming the key.
std::optional<std::string> textMember(const OrderedJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw TvListsFormatError(std::string(key) + " no es texto");
  return it->get<std::string>();
}

// Absent stays absent, but a text of blanks becomes a present, empty text, and problem() treats
// the two differently from a usable value.
std::optional<std::string> trimmed(std::optional<std::string> text) {
  if (!text) return text;
  return std::string(trimText(*text));
}

// An absent text fails whatever the bounds are. problem() relies on this when it dereferences the
// same optional right after the test.
bool lengthWithin(const std::optional<std::string>& text, std::size_t low, std::size_t high) {
  if (!text) return false;
  const std::size_t n = utf16Length(*text);
  return n >= low && n <= high;
}

/// A cid is exactly eight lower-case hexadecimal digits (checked by hand:
/// the text comes from the network and may be long).
bool isCid(std::string_view text) noexcept {
  if (text.size() != 8) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

// Counts 1 for a code point up to U+FFFF and 2 above it, where UTF-16 needs a surrogate pair. "é"
// is two bytes but one unit; an emoji such as U+1F600 is four bytes and two units.
std::size_t utf16Length(std::string_view text) noexcept {
  std::size_t units = 0;
  std::size_t pos = 0;
  char32_t cp = 0;
  while (nextCodePoint(text, pos, cp)) units += cp > 0xFFFF ? 2 : 1;
  return units;
}

OrderedJson TvListEntry::toJson(bool withId) const {
  OrderedJson out = OrderedJson::object();
  if (withId && id) out["id"] = *id;
  out["name"] = name;
  out["kind"] = kind;
  if (!isXtream()) {
    // An entry without a url still writes the key, with null. The same holds for the three xtream
    // members below.
    out["url"] = url ? OrderedJson(*url) : OrderedJson(nullptr);
    if (epg && !epg->empty()) out["epg"] = *epg;
  } else {
    out["server"] = server ? OrderedJson(*server) : OrderedJson(nullptr);
    out["username"] = username ? OrderedJson(*username) : OrderedJson(nullptr);
    out["password"] = password ? OrderedJson(*password) : OrderedJson(nullptr);
  }
  if (active) out["active"] = true;
  return out;
}

// Only text members of the wrong type throw. A missing name or kind becomes an empty text, and an
// "active" that is not a boolean counts as false; whether the values make sense is left to
// problem().
TvListEntry TvListEntry::fromJson(const OrderedJson& object) {
  TvListEntry entry;
  entry.id = textMember(object, "id");
  entry.name = trimmed(textMember(object, "name")).value_or("");
  entry.kind = textMember(object, "kind").value_or("");
  entry.url = trimmed(textMember(object, "url"));
  entry.epg = trimmed(textMember(object, "epg"));
  entry.server = trimmed(textMember(object, "server"));
  entry.username = textMember(object, "username");
  entry.password = textMember(object, "password");
  const auto active = object.find("active");
  entry.active = active != object.end() && active->is_boolean() && active->get<bool>();
  return entry;
}

TvListEntry TvListEntry::copyWith(std::string newName) const {
  TvListEntry copy = *this;
  copy.name = std::move(newName);
  return copy;
}

std::optional<std::string> TvListEntry::normalizeUrl(std::string_view text) {
  std::string value(trimText(text));
  if (value.empty()) return std::nullopt;
  if (value.find("://") == std::string::npos) value = "http://" + value;
  const auto url = Url::parse(value);
  if (!url || !url->isHttp() || url->host.empty()) return std::nullopt;
  return value;
}

// Checks only the members that belong to the entry's kind, so a stray password on an "m3u" entry
// is no problem. An empty name passes too, as the name has only an upper limit here. Lengths are
// those of the stored text, before normalizeUrl adds a scheme.
std::optional<std::string> TvListEntry::problem() const {
  const std::optional<std::string> invalid = "invalid";
  if ((kind != "m3u" && kind != "xtream") || utf16Length(name) > kTvListsMaxName) return invalid;
  if (isXtream()) {
    if (!lengthWithin(server, 1, kTvListsMaxUrl) || !normalizeUrl(*server)) return invalid;
    if (!lengthWithin(username, 1, kTvListsMaxCredential)) return invalid;
    if (!lengthWithin(password, 1, kTvListsMaxCredential)) return invalid;
    return std::nullopt;
  }
  if (!lengthWithin(url, 1, kTvListsMaxUrl) || !normalizeUrl(*url)) return invalid;
  // The guide address is optional: absent and empty both pass, and only a non-empty one must be a
  // usable URL.
  if (epg && !epg->empty() && (utf16Length(*epg) > kTvListsMaxUrl || !normalizeUrl(*epg))) return invalid;
  return std::nullopt;
}

// A member of the wrong type is left unset instead of throwing, so the fault costs only this
// operation when applyOne looks at it. The nested list is stricter: TvListEntry::fromJson can
// throw and so reject the whole message.
TvListsOp TvListsOp::fromJson(const OrderedJson& object) {
  TvListsOp op;
  const auto kind = object.find("op");
  if (kind != object.end() && kind->is_string()) op.op = kind->get<std::string>();
  const auto id = object.find("id");
  if (id != object.end() && id->is_string()) op.id = id->get<std::string>();
  const auto name = object.find("name");
  if (name != object.end() && name->is_string()) op.name = std::string(trimText(name->get<std::string>()));
  const auto list = object.find("list");
  if (list != object.end() && list->is_object()) op.list = TvListEntry::fromJson(*list);
  return op;
}

OrderedJson TvListsOp::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["op"] = op;
  if (id) out["id"] = *id;
  if (name) out["name"] = *name;
  // The entry goes out without its own id; the operation's "id" member names the list.
  if (list) out["list"] = list->toJson(false);
  return out;
}

TvListsChanges TvListsChanges::fromJson(const OrderedJson& object) {
  const auto cid = object.find("cid");
  if (cid == object.end() || !cid->is_string() || !isCid(cid->get_ref<const std::string&>())) {
    throw TvListsFormatError("cid");
  }
  const auto ops = object.find("ops");
  if (ops == object.end() || !ops->is_array() || ops->empty() || ops->size() > kTvListsMaxOps) {
    throw TvListsFormatError("ops");
  }
  TvListsChanges changes;
  changes.cid = cid->get<std::string>();
  // An item that is no object still takes its place as an empty operation. Results are matched to
  // operations by position, so dropping it would shift the later ones; applyOne answers it with
  // "invalid".
  for (const auto& item : *ops) changes.ops.push_back(item.is_object() ? TvListsOp::fromJson(item) : TvListsOp{});
  return changes;
}

OrderedJson TvListsChanges::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["t"] = "changes";
  out["cid"] = cid;
  OrderedJson list = OrderedJson::array();
  for (const auto& op : ops) list.push_back(op.toJson());
  out["ops"] = std::move(list);
  return out;
}

// The id is written only on success and the error only on failure, with "failed" standing in when
// no code was set.
OrderedJson TvListsOpResult::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["ok"] = ok;
  if (!ok) {
    out["error"] = error.value_or("failed");
  } else if (id) {
    out["id"] = *id;
  }
  return out;
}

TvListsResult TvListsResult::unreadable(long long rev) { return {"", rev, {TvListsOpResult::failure("invalid")}}; }

OrderedJson TvListsResult::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["t"] = "result";
  out["cid"] = cid;
  out["rev"] = rev;
  OrderedJson list = OrderedJson::array();
  for (const auto& result : results) list.push_back(result.toJson());
  out["results"] = std::move(list);
  return out;
}

OrderedJson TvListsState::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["t"] = "state";
  out["rev"] = rev;
  out["caps"] = caps;
  out["max_lists"] = maxLists;
  OrderedJson entries = OrderedJson::array();
  for (const auto& entry : lists) entries.push_back(entry.toJson(true));
  out["lists"] = std::move(entries);
  return out;
}

const std::vector<std::string>& tvListsCapabilities() {
  static const std::vector<std::string> caps{"add", "rename", "edit", "delete"};
  return caps;
}

// The base class is built before code_, so the message copies the code before it is moved into the
// member.
TvListsApplyException::TvListsApplyException(std::string code)
    : std::runtime_error("TvListsApplyException(" + code + ")"), code_(std::move(code)) {}

namespace {

// Rethrowing is how the type behind an exception_ptr is found. error must not be null, which is
// why the callbacks test it before calling this.
TvListsOpResult resultOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const TvListsApplyException& e) {
    return TvListsOpResult::failure(e.code());
  } catch (...) {
    return TvListsOpResult::failure("failed");
  }
}

using OpDone = std::function<void(TvListsOpResult)>;

/// One operation; done runs exactly once.
void applyOne(const TvListsOp& op, TvListsTarget& target, const OpDone& done) {
  const std::vector<std::string> known = target.capabilities();
  static const std::vector<std::string> operations{"add", "rename", "edit", "delete"};
  // The fixed list is tested before the TV's own: a word outside the protocol is "invalid", while
  // a real operation this TV does not offer is "unsupported".
  if (std::find(operations.begin(), operations.end(), op.op) == operations.end()) {
    return done(TvListsOpResult::failure("invalid"));
  }
  if (std::find(known.begin(), known.end(), op.op) == known.end()) {
    return done(TvListsOpResult::failure("unsupported"));
  }
  if (op.op == "add") {
    if (!op.list || op.list->problem()) return done(TvListsOpResult::failure("invalid"));
    const int cap = target.maxLists();
    // The lists are fetched anew for each operation, so earlier adds of the same batch count. With
    // a cap of 20 and 19 lists, a first add passes and, once it has succeeded, a second gets
    // "limit".
    if (cap > 0 && target.lists().size() >= static_cast<std::size_t>(cap)) {
      return done(TvListsOpResult::failure("limit"));
    }
    return target.add(*op.list, [done](std::string id, std::exception_ptr error) {
      done(error ? resultOf(error) : TvListsOpResult::success(std::move(id)));
    });
  }
  if (!op.id || op.id->empty()) return done(TvListsOpResult::failure("invalid"));
  const std::string id = *op.id;
  const auto lists = target.lists();
  if (std::none_of(lists.begin(), lists.end(), [&](const TvListEntry& e) { return e.id == id; })) {
    return done(TvListsOpResult::failure("not_found"));
  }
  // Captures done and id by value, because the target may call it after applyOne has returned.
  auto finish = [done, id](std::exception_ptr error) { done(error ? resultOf(error) : TvListsOpResult::success(id)); };
  if (op.op == "rename") {
    // Stricter than problem(): a rename needs a non-empty name, while an added or edited entry may
    // have an empty one.
    if (!op.name || op.name->empty() || utf16Length(*op.name) > kTvListsMaxName) {
      return done(TvListsOpResult::failure("invalid"));
    }
    return target.rename(id, *op.name, finish);
  }
  if (op.op == "edit") {
    if (!op.list || op.list->problem()) return done(TvListsOpResult::failure("invalid"));
    return target.edit(id, *op.list, finish);
  }
  // Only "delete" can get here, since the test against operations let four words through and the
  // other three have returned.
  target.remove(id, finish);
}

// The state of one batch. results.size() doubles as the index of the next operation, so exactly
// one result must be added per operation, and before next() is called again.
struct ApplyRun : std::enable_shared_from_this<ApplyRun> {
  TvListsChanges changes;
  TvListsTarget* target = nullptr;
  std::function<void(std::vector<TvListsOpResult>)> done;
  std::vector<TvListsOpResult> results;

  void next() {
    // Also true at once for an empty batch, which then reports an empty result list.
    if (results.size() == changes.ops.size()) {
      auto finished = std::move(done);
      finished(std::move(results));
      return;
    }
    // The callback holds a reference to the run, which keeps it alive while a target works on an
    // operation after next() has returned.
    auto self = shared_from_this();
    // The flag is shared because std::function copies its captures; a plain bool would give each
    // copy of the callback its own.
    auto called = std::make_shared<bool>(false);
    const OpDone onResult = [self, called](TvListsOpResult result) {
      if (*called) return;  // a target that completes twice is held to once
      *called = true;
      self->results.push_back(std::move(result));
      self->next();
    };
    try {
      applyOne(changes.ops[results.size()], *target, onResult);
    } catch (...) {
      // A throw counts as this operation's failure and the batch goes on. If the target had
      // already reported a result before throwing, the flag makes this call do nothing.
      onResult(resultOf(std::current_exception()));
    }
  }
};

}  // namespace

void applyTvListsChanges(const TvListsChanges& changes, TvListsTarget& target,
                         std::function<void(std::vector<TvListsOpResult>)> done) {
  auto run = std::make_shared<ApplyRun>();
  // The changes are copied, so the caller's object may go away while operations are pending. The
  // target is kept only as a pointer.
  run->changes = changes;
  run->target = &target;
  run->done = std::move(done);
  run->next();
}

}  // namespace tavero
