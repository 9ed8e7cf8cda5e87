/*
 * Checks the messages that change TV lists and the code that carries them out. JSON text is read
 * into TvListsChanges, which refuses a malformed message as a whole but lets an unknown operation
 * through; applyTvListsChanges then runs the operations in order against a TvListsTarget and hands
 * back one result for each. FakeTarget plays that target with a vector in memory and calls done
 * before it returns, so results and lists can be looked at right after the call. Expected JSON is
 * compared as text, which makes the order of members part of the test.
 */
#include "tv_lists/tv_lists_models.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/fake_tv_lists.h"

namespace tavero {
namespace {

using test::m3uEntry;
using test::xtreamEntry;

OrderedJson json(std::string_view text) { return OrderedJson::parse(text); }

// Only a format error becomes text, which tells the part at fault; "read" means the message was
// accepted.
std::string changesError(std::string_view text) {
  try {
    (void)TvListsChanges::fromJson(json(text));
  } catch (const TvListsFormatError& e) {
    return e.what();
  }
  return "read";
}

std::string ops(int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) out += std::string(i ? "," : "") + R"({"op":"delete","id":"A"})";
  return out + "]";
}

TEST(TvListsChanges, ReadingRefusesBadCidsAndOperationCounts) {
  struct Case {
    std::string text;
    const char* outcome;
  };
  // A message holds 1 to 10 operations in an array, and its cid is a string of eight lower-case
  // hex digits, so "0A1B2C3D" and the number 12345678 are both refused. A url or name that is not
  // text refuses the whole message, even though it sits inside one operation.
  const Case cases[] = {
      {R"({"t":"changes","cid":"0a1b2c3d","ops":)" + ops(1) + "}", "read"},
      {R"({"t":"changes","cid":"0a1b2c3d","ops":)" + ops(10) + "}", "read"},
      {R"({"t":"changes","cid":"0a1b2c3d","ops":)" + ops(11) + "}", "ops"},
      {R"({"t":"changes","cid":"0a1b2c3d","ops":)" + ops(0) + "}", "ops"},
      {R"({"t":"changes","cid":"0a1b2c3d","ops":{"op":"add"}})", "ops"},
      {R"({"t":"changes","cid":"0a1b2c3d"})", "ops"},
      {R"({"t":"changes","cid":"0A1B2C3D","ops":)" + ops(1) + "}", "cid"},
      {R"({"t":"changes","cid":"0a1b2c3d4","ops":)" + ops(1) + "}", "cid"},
      {R"({"t":"changes","cid":"0a1b2c3","ops":)" + ops(1) + "}", "cid"},
      {R"({"t":"changes","cid":"0a1b2c3g","ops":)" + ops(1) + "}", "cid"},
      {R"({"t":"changes","cid":12345678,"ops":)" + ops(1) + "}", "cid"},
      {R"({"t":"changes","ops":)" + ops(1) + "}", "cid"},
      {R"({"t":"changes","cid":"0a1b2c3d","ops":[{"op":"add","list":{"name":"x","kind":"m3u","url":5}}]})",
       "url no es texto"},
      {R"({"t":"changes","cid":"0a1b2c3d","ops":[{"op":"add","list":{"name":["x"]}}]})", "name no es texto"},
  };
  for (const Case& c : cases) EXPECT_EQ(changesError(c.text), c.outcome) << c.text;
}

TEST(TvListsChanges, ItemsEntriesAndResultsReadAndWriteTheirMembers) {
  const auto changes = TvListsChanges::fromJson(json(R"({"t":"changes","cid":"0a1b2c3d","ops":[
      7, {"op":"rename","id":"A","name":"  News  "},
      {"op":"add","list":{"id":"X","name":" Mine ","kind":"m3u","url":" http://h/l.m3u ","epg":"","active":1,
                          "username":" u "}}]})"));
  // The bare 7 is kept as an operation with an empty op, so results can still be matched to
  // operations by position.
  ASSERT_EQ(changes.ops.size(), 3u);
  EXPECT_EQ(changes.ops[0].op, "");
  EXPECT_EQ(changes.ops[1].name, "News");
  const TvListEntry& entry = *changes.ops[2].list;
  EXPECT_EQ(entry.name, "Mine");
  EXPECT_EQ(entry.url, "http://h/l.m3u");
  // Name and URL lose their outer spaces, but a user name keeps them, so a login that contains
  // spaces is not altered.
  EXPECT_EQ(entry.username, " u ");
  EXPECT_FALSE(entry.active);
  // Writing leaves out the empty epg, the false active flag, the id that came with the list and
  // the user name, which has no place in an m3u entry.
  EXPECT_EQ(dumpJson(changes.ops[2].toJson()),
            R"({"op":"add","list":{"name":"Mine","kind":"m3u","url":"http://h/l.m3u"}})");

  const TvListEntry xtream = xtreamEntry("S1", "Panel", "http://p:8080", "u", "p", true);
  EXPECT_EQ(
      dumpJson(xtream.toJson()),
      R"({"id":"S1","name":"Panel","kind":"xtream","server":"http://p:8080","username":"u","password":"p","active":true})");
  const TvListEntry m3u = m3uEntry("S2", "List", "http://h/l", "http://h/g.xml");
  // The initializer goes revision, lists, capabilities, limit, while the JSON has the lists last.
  // The second entry is not active and so gets no "active" member at all.
  const TvListsState state{3, {xtream, m3u}, tvListsCapabilities(), 0};
  EXPECT_EQ(
      dumpJson(state.toJson()),
      R"({"t":"state","rev":3,"caps":["add","rename","edit","delete"],"max_lists":0,"lists":[)"
      R"({"id":"S1","name":"Panel","kind":"xtream","server":"http://p:8080","username":"u","password":"p","active":true},)"
      R"({"id":"S2","name":"List","kind":"m3u","url":"http://h/l","epg":"http://h/g.xml"}]})");
  // An unreadable message gives no cid to repeat, so the answer carries an empty one and a single
  // "invalid".
  EXPECT_EQ(dumpJson(TvListsResult::unreadable(5).toJson()),
            R"({"t":"result","cid":"","rev":5,"results":[{"ok":false,"error":"invalid"}]})");
  EXPECT_EQ(
      dumpJson(TvListsResult{"0a1b2c3d", 2, {TvListsOpResult::success("ID"), TvListsOpResult::success(std::nullopt)}}
                   .toJson()),
      R"({"t":"result","cid":"0a1b2c3d","rev":2,"results":[{"ok":true,"id":"ID"},{"ok":true}]})");
}

TEST(TvListEntry, NormalizeUrlAndProblems) {
  EXPECT_EQ(TvListEntry::normalizeUrl("  host:8080/x "), "http://host:8080/x");
  EXPECT_EQ(TvListEntry::normalizeUrl("HTTPS://h/l"), "HTTPS://h/l");
  for (const char* bad : {"", "   ", "ftp://h/l", "http://", "javascript://x"}) {
    EXPECT_FALSE(TvListEntry::normalizeUrl(bad).has_value()) << bad;
  }
  auto m3u = [](std::string url, std::optional<std::string> epg = std::nullopt, std::string name = "n") {
    return m3uEntry(std::nullopt, std::move(name), std::move(url), std::move(epg));
  };
  auto xtream = [](std::string server, std::string user, std::string pass) {
    return xtreamEntry(std::nullopt, "", std::move(server), std::move(user), std::move(pass));
  };
  // The part before the run of "a" has 9 characters, so the whole has 2048, which is accepted; one
  // more "a" makes 2049, which is not.
  const std::string longUrl = "http://h/" + std::string(2048 - 9, 'a');
  struct Case {
    TvListEntry entry;
    bool valid;
  };
  // An entry may lack a name, but not a usable URL or server, and an Xtream entry needs a user
  // name too. An epg, when given, has to pass as a URL itself.
  const Case cases[] = {
      {m3u("http://h/l.m3u"), true},
      {m3u("h/l.m3u", ""), true},
      {m3u(longUrl), true},
      {m3u(longUrl + "a"), false},
      {m3u("ftp://h/l.m3u"), false},
      {m3u(""), false},
      {m3u("http://h/l", "mailto://x"), false},
      {m3u("http://h/l", std::nullopt, std::string(100, 'n')), true},
      {m3u("http://h/l", std::nullopt, std::string(101, 'n')), false},
      // 50 characters outside the BMP are 100 UTF-16 units; 51 are too many.
      {m3u("http://h/l", std::nullopt,
           [] {
             std::string s;
             for (int i = 0; i < 51; ++i) s += "\xF0\x9F\x93\xBA";
             return s;
           }()),
       false},
      {xtream("host:8080", "u", "p"), true},
      {xtream("host:8080", "", "p"), false},
      {xtream("host:8080", "u", std::string(257, 'p')), false},
      {xtream("", "u", "p"), false},
      {[] {
         auto e = m3uEntry(std::nullopt, "n", "http://h/l");
         e.kind = "pls";
         return e;
       }(),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(!c.entry.problem().has_value(), c.valid) << dumpJson(c.entry.toJson());
}

/// Lists in memory; each operation can be made to fail.
class FakeTarget final : public TvListsTarget {
 public:
  std::vector<TvListEntry> entries;
  // 0 means no limit.
  int cap = 0;
  std::vector<std::string> caps = tvListsCapabilities();
  std::map<std::string, std::exception_ptr> failures;  // by name of the entry or id
  int nextId = 1;

  std::vector<TvListEntry> lists() const override { return entries; }
  int maxLists() const override { return cap; }
  std::vector<std::string> capabilities() const override { return caps; }

  void add(const TvListEntry& entry, Added done) override {
    if (auto f = failures.find(entry.name); f != failures.end()) return done("", f->second);
    TvListEntry copy = entry;
    // Ids are given out as N1, N2 and so on, whatever id the entry brought, so a test can name a
    // list before it is added.
    copy.id = "N" + std::to_string(nextId++);
    entries.push_back(copy);
    done(*copy.id, nullptr);
  }
  // failures is not consulted here, so an id listed there can still be renamed; one case below
  // counts on that.
  void rename(const std::string& id, const std::string& name, Done done) override {
    find(id)->name = name;
    done(nullptr);
  }
  void edit(const std::string& id, const TvListEntry& entry, Done done) override {
    if (auto f = failures.find(id); f != failures.end()) return done(f->second);
    TvListEntry copy = entry;
    copy.id = id;
    *find(id) = copy;
    done(nullptr);
  }
  void remove(const std::string& id, Done done) override {
    // Throws instead of calling done, which covers the second way a target can fail. The stored
    // pointer is not read, so null will do.
    if (auto f = failures.find(id); f != failures.end()) throw std::runtime_error("remove blew up");
    std::erase_if(entries, [&](const TvListEntry& e) { return e.id == id; });
    done(nullptr);
  }

 private:
  // The pointer holds only until entries changes. An unknown id throws, so callers need no null
  // check.
  TvListEntry* find(const std::string& id) {
    for (auto& e : entries) {
      if (e.id == id) return &e;
    }
    throw TvListsApplyException("not_found");
  }
};

// Wraps the operations in a message with a fixed cid and returns the results. The callback fills a
// local variable, so this works only with a target that has called done by the time
// applyTvListsChanges returns.
std::vector<TvListsOpResult> apply(FakeTarget& target, std::string_view opsJson) {
  const auto changes =
      TvListsChanges::fromJson(json(std::string(R"({"cid":"0a1b2c3d","ops":)") + std::string(opsJson) + "}"));
  std::optional<std::vector<TvListsOpResult>> out;
  applyTvListsChanges(changes, target, [&](std::vector<TvListsOpResult> results) { out = std::move(results); });
  EXPECT_TRUE(out.has_value());
  return out.value_or(std::vector<TvListsOpResult>{});
}

TvListsOpResult ok(std::optional<std::string> id) { return TvListsOpResult::success(std::move(id)); }
TvListsOpResult err(const char* code) { return TvListsOpResult::failure(code); }

TEST(ApplyTvListsChanges, EachOperationGetsItsResultAndLaterOnesSeeEarlierOnes) {
  struct Case {
    const char* what;
    const char* ops;
    std::vector<TvListsOpResult> results;
    std::vector<std::string> namesAfter;
  };
  // Each row starts from Alpha with id A and Beta with id B. The list added in the second row gets
  // N1, the first id handed out, and the rename right after it relies on that. A failed operation
  // does not stop those behind it.
  const Case cases[] = {
      {"unknown and non-object operations",
       R"([{"op":"move","id":"A"}, 3])",
       {err("invalid"), err("invalid")},
       {"Alpha", "Beta"}},
      {"add, then rename the added list by its new id",
       R"([{"op":"add","list":{"name":"New","kind":"m3u","url":"h/n.m3u"}},{"op":"rename","id":"N1","name":"Renamed"}])",
       {ok("N1"), ok("N1")},
       {"Alpha", "Beta", "Renamed"}},
      {"delete, then rename the deleted one",
       R"([{"op":"delete","id":"A"},{"op":"rename","id":"A","name":"x"}])",
       {ok("A"), err("not_found")},
       {"Beta"}},
      {"bad fields",
       R"([{"op":"add"},{"op":"rename","id":"","name":"x"},{"op":"rename","id":"A","name":" "},
                         {"op":"edit","id":"A","list":{"name":"x","kind":"m3u","url":"ftp://x"}},{"op":"delete"}])",
       {err("invalid"), err("invalid"), err("invalid"), err("invalid"), err("invalid")},
       {"Alpha", "Beta"}},
      {"a name of 101 characters",
       R"([{"op":"rename","id":"A","name":")"
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
       R"("}])",
       {err("invalid")},
       {"Alpha", "Beta"}},
      {"edit keeps the id and ignores the entry's own",
       R"([{"op":"edit","id":"B","list":{"id":"Z","name":"Panel","kind":"xtream","server":"p:1","username":"u","password":"p"}}])",
       {ok("B")},
       {"Alpha", "Panel"}},
      {"failures of the target",
       R"([{"op":"add","list":{"name":"Broken","kind":"m3u","url":"http://h/b"}},
                                     {"op":"edit","id":"A","list":{"name":"x","kind":"m3u","url":"http://h/x"}},
                                     {"op":"delete","id":"B"}, )"
       ""
       R"({"op":"rename","id":"B","name":"Still"}])",
       {err("load_failed"), err("failed"), err("failed"), ok("B")},
       {"Alpha", "Still"}},
  };
  for (const Case& c : cases) {
    FakeTarget target;
    target.entries = {m3uEntry("A", "Alpha", "http://h/a"), m3uEntry("B", "Beta", "http://h/b")};
    // The row is found by its text, so a new wording of "what" has to be repeated here or the
    // failures are not set up.
    if (std::string_view(c.what) == "failures of the target") {
      // A TvListsApplyException passes its own code on as the result; the std::runtime_error
      // cases, one given to done and one thrown, become "failed".
      target.failures["Broken"] = std::make_exception_ptr(TvListsApplyException("load_failed"));
      target.failures["A"] = std::make_exception_ptr(std::runtime_error("save failed"));
      target.failures["B"] = nullptr;  // remove throws
    }
    EXPECT_EQ(apply(target, c.ops), c.results) << c.what;
    std::vector<std::string> names;
    for (const auto& e : target.entries) names.push_back(e.name);
    EXPECT_EQ(names, c.namesAfter) << c.what;
  }
}

TEST(ApplyTvListsChanges, CapsAndCapabilities) {
  const char* twoAdds = R"([{"op":"add","list":{"name":"One","kind":"m3u","url":"http://h/1"}},
                            {"op":"add","list":{"name":"Two","kind":"m3u","url":"http://h/2"}}])";
  FakeTarget capped;
  capped.entries = {m3uEntry("A", "Alpha", "http://h/a")};
  // One list is there already, so the first add reaches the limit of 2 and the second is refused.
  capped.cap = 2;
  EXPECT_EQ(apply(capped, twoAdds), (std::vector{ok("N1"), err("limit")}));

  FakeTarget uncapped;
  uncapped.entries = {m3uEntry("A", "Alpha", "http://h/a")};
  EXPECT_EQ(apply(uncapped, twoAdds), (std::vector{ok("N1"), ok("N2")}));

  FakeTarget addOnly;
  addOnly.entries = {m3uEntry("A", "Alpha", "http://h/a")};
  // FakeTarget could delete the list; the refusal comes from the capabilities alone. Alpha
  // therefore stays, and the add behind the refused delete still runs, which makes two entries.
  addOnly.caps = {"add"};
  EXPECT_EQ(apply(addOnly,
                  R"([{"op":"delete","id":"A"},{"op":"add","list":{"name":"One","kind":"m3u","url":"http://h/1"}}])"),
            (std::vector{err("unsupported"), ok("N1")}));
  EXPECT_EQ(addOnly.entries.size(), 2u);
}

}  // namespace
}  // namespace tavero
