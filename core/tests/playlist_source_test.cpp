/*
 * Checks how saved playlist sources turn into JSON and back, and which list, guide and API
 * addresses they give. JSON text is parsed into a source whose concrete class follows its "type";
 * the tests compare its written form, then cast to that class to look at single fields. Address
 * tests build sources straight from raw strings, because normalising and encoding show up in the
 * resulting links, and an unusable address comes out as an exception or an empty guide list. Guide
 * choice also depends on a parsed Playlist, which supplies the guide addresses the list itself
 * declares. The tests share no mutable state and can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sources/playlist_source.h"

namespace tavero {
namespace {

// Compares guide lists as plain strings, so a mismatch prints readable addresses. Order is kept,
// which means a list with the right guides in the wrong order still fails.
std::vector<std::string> texts(const std::vector<Url>& urls) {
  std::vector<std::string> out;
  for (const Url& url : urls) out.push_back(url.toString());
  return out;
}

// Keeps "no address" apart from an address that is present: nullopt stays nullopt instead of
// turning into an empty string.
std::optional<std::string> text(const std::optional<Url>& url) {
  if (!url) return std::nullopt;
  return url->toString();
}

TEST(PlaylistSourceJson, SavedFormsReadBackAndWriteTheSameBytes) {
  const std::string rows[] = {
      R"({"type":"m3u","id":"0A1B2C3D4E5F6071","name":"My list","url":"http://h/list.m3u"})",
      R"({"type":"m3u","id":"A","name":"Lista ñ 📺","url":"http://h/get.php?username=u&password=p&type=m3u_plus&output=ts","epgUrl":" http://h/e.xml ","keepBasicList":true,"panelGuide":false})",
      R"({"type":"m3u","id":"B","name":"","url":"","panelGuide":true})",
      R"({"type":"xtream","id":"C","name":"Panel","serverUrl":"http://h:8080","username":"u","password":"p ä&\"q"})",
  };
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    const auto source = PlaylistSource::fromJsonText(row);
    EXPECT_EQ(source->toJsonText(), row);
    // Reading the written form again gives the same bytes once more.
    EXPECT_EQ(PlaylistSource::fromJson(source->toJson())->toJsonText(), row);
  }
}

// Each row pairs a shuffled or padded input with the exact bytes expected back. Together with the
// round-trip test this fixes the stored format: changing key order or writing a default such as
// "keepBasicList":false breaks the comparison even though the data means the same.
TEST(PlaylistSourceJson, WritingUsesTheFixedKeyOrderAndLeavesDefaultsOut) {
  struct Row {
    std::string in;
    std::string out;
  };
  const Row rows[] = {
      {R"({"url":"u","name":"n","panelGuide":true,"id":"i","keepBasicList":true,"type":"m3u"})",
       R"({"type":"m3u","id":"i","name":"n","url":"u","keepBasicList":true,"panelGuide":true})"},
      // Absent, null and false/blank values are left out; unknown keys are dropped.
      {R"({"type":"m3u","id":"i","name":"n","url":"u","epgUrl":"  ","keepBasicList":false,"panelGuide":null,"x":1})",
       R"({"type":"m3u","id":"i","name":"n","url":"u"})"},
      {R"({"type":"m3u","id":"i","name":"n","url":"u","epgUrl":null})",
       R"({"type":"m3u","id":"i","name":"n","url":"u"})"},
      // The panel's output is not stored; reading always asks for "ts".
      {R"({"password":"p","username":"u","serverUrl":"s","name":"n","id":"i","type":"xtream","output":"m3u8"})",
       R"({"type":"xtream","id":"i","name":"n","serverUrl":"s","username":"u","password":"p"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(PlaylistSource::fromJsonText(row.in)->toJsonText(), row.out);
  }
  // Row 3 is the xtream one whose input carries "output":"m3u8". Its written form shows that the
  // key is dropped, and this second read shows that the value had no effect on the object either.
  const auto xtream = PlaylistSource::fromJsonText(rows[3].in);
  // ASSERT stops the test here on a wrong type. With EXPECT the static_cast below would still run
  // on an object of another class, which is undefined behaviour.
  ASSERT_EQ(xtream->type(), SourceType::xtream);
  EXPECT_EQ(static_cast<const XtreamSource&>(*xtream).output(), "ts");
}

// panelGuide has three states: nullopt means not answered, false means declined and true means
// accepted. The offer logic depends on telling the first two apart, so an absent key must not read
// as false. keepBasicList has just two states, and absent equals false.
TEST(PlaylistSourceJson, ReadsFlagsWithTheirDefaults) {
  const auto plain = PlaylistSource::fromJsonText(R"({"type":"m3u","id":"i","name":"n","url":"u"})");
  ASSERT_EQ(plain->type(), SourceType::m3u);
  const auto& m3u = static_cast<const M3uUrlSource&>(*plain);
  EXPECT_FALSE(m3u.keepBasicList());
  EXPECT_EQ(m3u.panelGuide(), std::nullopt);
  EXPECT_EQ(m3u.epgUrl(), std::nullopt);

  const auto declined =
      PlaylistSource::fromJsonText(R"({"type":"m3u","id":"i","name":"n","url":"u","panelGuide":false})");
  EXPECT_EQ(static_cast<const M3uUrlSource&>(*declined).panelGuide(), std::optional<bool>(false));
}

// The marker "s3cret" stands in places where a real source would hold a password or a private
// address. Whatever the failure, the exception text must not contain it, since such text tends to
// end up in logs or on screen.
TEST(PlaylistSourceJson, RejectsMalformedFormsWithoutQuotingStoredValues) {
  struct Row {
    std::string in;
    PlaylistSourceFailure failure;
    std::string message;  // checked when not empty
  };
  // Three kinds of failure are kept apart. Text that does not parse is malformedJson, as in the
  // first row, whose closing brace is missing after the password. Valid JSON of the wrong shape,
  // with a required key absent or of another type, is wrongType; numbers and strings are not
  // converted to flags, so 1 and "true" both fail. A type other than the known ones is
  // unknownType: matching is case-sensitive, and the message shows a string bare, an absent or
  // null type as "null", and an array as JSON.
  const Row rows[] = {
      {R"({"type":"xtream","id":"i","name":"n","serverUrl":"s","username":"u","password":"s3cret")",
       PlaylistSourceFailure::malformedJson, ""},
      {"", PlaylistSourceFailure::malformedJson, ""},
      {R"(["s3cret"])", PlaylistSourceFailure::wrongType, ""},
      {R"("s3cret")", PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"m3u","name":"n","url":"s3cret"})", PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"m3u","id":7,"name":"n","url":"s3cret"})", PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"m3u","id":"i","name":null,"url":"s3cret"})", PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"m3u","id":"i","name":"n"})", PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"m3u","id":"i","name":"n","url":"s3cret","epgUrl":5})", PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"m3u","id":"i","name":"n","url":"s3cret","keepBasicList":"true"})", PlaylistSourceFailure::wrongType,
       ""},
      {R"({"type":"m3u","id":"i","name":"n","url":"s3cret","panelGuide":1})", PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"xtream","id":"i","name":"n","serverUrl":"s","username":"u"})", PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"xtream","id":"i","name":"n","serverUrl":"s","username":1,"password":"s3cret"})",
       PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"xtream","id":"i","name":"n","serverUrl":"s","username":"u","password":["s3cret"]})",
       PlaylistSourceFailure::wrongType, ""},
      // id and name are checked before the type.
      {R"({"type":"bogus","name":"n"})", PlaylistSourceFailure::wrongType, ""},
      {R"({"type":"M3U","id":"i","name":"n","url":"s3cret"})", PlaylistSourceFailure::unknownType,
       "Tipo de fuente desconocido: M3U"},
      {R"({"id":"i","name":"n","password":"s3cret"})", PlaylistSourceFailure::unknownType,
       "Tipo de fuente desconocido: null"},
      {R"({"type":null,"id":"i","name":"n"})", PlaylistSourceFailure::unknownType, "Tipo de fuente desconocido: null"},
      {R"({"type":5,"id":"i","name":"n"})", PlaylistSourceFailure::unknownType, "Tipo de fuente desconocido: 5"},
      {R"({"type":["m3u"],"id":"i","name":"n"})", PlaylistSourceFailure::unknownType,
       R"(Tipo de fuente desconocido: ["m3u"])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    try {
      (void)PlaylistSource::fromJsonText(row.in);
      // Reached when nothing was thrown. An exception of another class is not caught below and
      // fails the test by itself.
      ADD_FAILURE() << "accepted";
    } catch (const PlaylistSourceException& e) {
      EXPECT_EQ(e.failure(), row.failure);
      if (!row.message.empty()) {
        EXPECT_EQ(std::string(e.what()), row.message);
      }
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
    }
  }
}

// Both links are built from the same three inputs, so each row states the two results side by
// side. The list link adds type and output after the credentials, while the guide link carries the
// credentials alone.
TEST(XtreamSource, ListAndGuideLinksSitUnderTheServerPath) {
  struct Row {
    std::string serverUrl;
    std::string username;
    std::string password;
    std::string list;
    std::string guide;
  };
  const Row rows[] = {
      {"http://h:8080", "u", "p", "http://h:8080/get.php?username=u&password=p&type=m3u_plus&output=ts",
       "http://h:8080/xmltv.php?username=u&password=p"},
      // Trailing slashes go, however many.
      {"http://h:8080//", "u", "p", "http://h:8080/get.php?username=u&password=p&type=m3u_plus&output=ts",
       "http://h:8080/xmltv.php?username=u&password=p"},
      // A path prefix stays in front of the file.
      {"https://h/panel/v2/", "u", "p", "https://h/panel/v2/get.php?username=u&password=p&type=m3u_plus&output=ts",
       "https://h/panel/v2/xmltv.php?username=u&password=p"},
      // The address is normalised first.
      {"  h:8080 ", "u", "p", "http://h:8080/get.php?username=u&password=p&type=m3u_plus&output=ts",
       "http://h:8080/xmltv.php?username=u&password=p"},
      // One form encoder: space as "+", "&" and non-ASCII as %XX, empty password as the bare key.
      {"http://h", "john doe", "a&b\xC3\xA9",
       "http://h/get.php?username=john+doe&password=a%26b%C3%A9&type=m3u_plus&output=ts",
       "http://h/xmltv.php?username=john+doe&password=a%26b%C3%A9"},
      {"http://h", "u", "", "http://h/get.php?username=u&password&type=m3u_plus&output=ts",
       "http://h/xmltv.php?username=u&password"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.serverUrl);
    const XtreamSource source("i", "n", row.serverUrl, row.username, row.password);
    EXPECT_EQ(source.playlistUri().toString(), row.list);
    EXPECT_EQ(source.xmltvUri().toString(), row.guide);
    // The playlist's own guide addresses are never used.
    EXPECT_EQ(texts(source.guideUris(Playlist({}, {"http://other/e.xml"}))), std::vector<std::string>{row.guide});
  }
}

TEST(XtreamSource, EndpointSharesTheServerAddress) {
  const XtreamSource source("i", "n", "Panel.Example:8080/p//", "u", "p w");
  const XtreamApi api = source.api();
  EXPECT_EQ(api.hostKey(), "panel.example:8080");
  EXPECT_EQ(api.loginUri().toString(), "http://panel.example:8080/p/player_api.php?username=u&password=p+w");
}

// A bad server address does not stop a source from being built; the error appears when an address
// is asked for. That lets a saved source with a broken address still be loaded and shown. The last
// case carries the marker in the address as well as in the password, so quoting either one in the
// message would fail.
TEST(XtreamSource, UnusableServerAddressFailsWithoutQuotingCredentials) {
  for (const std::string server : {"", "   ", "ftp://h", "http://", "http://s3cret@h:port"}) {
    SCOPED_TRACE(server);
    // Built outside the try block on purpose of the contract: a throw from the constructor would
    // not be caught and would fail the test.
    const XtreamSource source("i", "n", server, "u", "s3cret");
    try {
      (void)source.playlistUri();
      ADD_FAILURE() << "accepted";
    } catch (const PlaylistSourceException& e) {
      EXPECT_EQ(e.failure(), PlaylistSourceFailure::invalidUrl);
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
    }
    // The guide and API calls must report the bad address too, instead of returning an empty list
    // or a half-built endpoint. Only the exception class is checked here; the failure kind is
    // checked above for playlistUri.
    EXPECT_THROW((void)source.guideUris(Playlist()), PlaylistSourceException);
    EXPECT_THROW((void)source.api(), PlaylistSourceException);
  }
}

TEST(M3uUrlSource, PlaylistUriIsTheNormalisedWebAddress) {
  EXPECT_EQ(M3uUrlSource("i", "n", "  host/list.m3u ").playlistUri().toString(), "http://host/list.m3u");
  for (const std::string url : {"", "ftp://h/list.m3u", "http://h:port/get.php?username=u&password=s3cret"}) {
    SCOPED_TRACE(url);
    try {
      (void)M3uUrlSource("i", "n", url).playlistUri();
      ADD_FAILURE() << "accepted";
    } catch (const PlaylistSourceException& e) {
      EXPECT_EQ(e.failure(), PlaylistSourceFailure::invalidUrl);
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
    }
  }
}

// A basic panel link: get.php with a username, a password and type=m3u. The offer tests vary it
// one part at a time.
constexpr const char* kPanelLink = "http://h/get.php?username=u&password=p&type=m3u";
// The guide that belongs to kPanelLink: same host and credentials, with xmltv.php as the file and
// the type parameter gone.
constexpr const char* kPanelGuide = "http://h/xmltv.php?username=u&password=p";

TEST(M3uUrlSource, GuideUrisPreferTheUsersGuideThenTheDeclaredOnesThenThePanelGuide) {
  struct Row {
    std::string name;
    std::string url;
    std::optional<std::string> epgUrl;
    std::optional<bool> panelGuide;
    std::vector<std::string> declared;
    std::vector<std::string> guides;
    bool usesPanelGuide;
  };
  const std::vector<std::string> declared{"http://a/e.xml", "ftp://b/e.xml", "", " c.example/g.xml "};
  // The panel guide needs an explicit true as well as a panel link that parses. In the last row
  // the port is not a number, and the result is an empty list, not the exception that playlistUri
  // throws for such an address.
  const Row rows[] = {
      {"valid own guide hides the declared ones",
       kPanelLink,
       " e.example/mine.xml",
       true,
       declared,
       {"http://e.example/mine.xml"},
       false},
      {"invalid own guide falls back to the declared ones",
       kPanelLink,
       "ftp://x/e.xml",
       true,
       declared,
       {"http://a/e.xml", "http://c.example/g.xml"},
       false},
      {"blank own guide falls back too",
       kPanelLink,
       "  ",
       std::nullopt,
       declared,
       {"http://a/e.xml", "http://c.example/g.xml"},
       false},
      {"accepted panel guide when nothing is declared",
       kPanelLink,
       std::nullopt,
       true,
       {"ftp://only/bad"},
       {kPanelGuide},
       true},
      {"declined panel guide", kPanelLink, std::nullopt, false, {}, {}, false},
      {"unanswered panel guide", kPanelLink, std::nullopt, std::nullopt, {}, {}, false},
      {"accepted but no panel link", "http://h/list.m3u", std::nullopt, true, {}, {}, false},
      {"accepted but the link is unusable",
       "http://h:port/get.php?username=u&password=p",
       std::nullopt,
       true,
       {},
       {},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const M3uUrlSource source("i", "n", row.url, row.epgUrl, false, row.panelGuide);
    const Playlist playlist({}, row.declared);
    EXPECT_EQ(texts(source.guideUris(playlist)), row.guides);
    // Must agree with guideUris for the same playlist. It is true just in the row where the
    // returned guide is the one derived from the link; accepting the panel guide is not enough
    // while a better guide is available.
    EXPECT_EQ(source.usesPanelGuide(playlist), row.usesPanelGuide);
  }
}

// The two offers are decided independently. The complete list is offered for a usable panel link
// that is not yet m3u_plus, unless keepBasicList records a refusal. The panel guide is offered
// while panelGuide is unanswered, the link has a non-empty password and the user has no valid
// guide of their own. Either answer, yes or no, ends the guide offer.
TEST(M3uUrlSource, OffersFollowTheLinkAndTheAnswers) {
  struct Row {
    std::string name;
    std::string url;
    std::optional<std::string> epgUrl;
    bool keepBasicList;
    std::optional<bool> panelGuide;
    bool offersCompleteList;
    bool offersPanelGuide;
  };
  // The "empty password" row separates the two conditions: its link still counts for the complete
  // list but gives no guide offer. An invalid guide of the user's own does not suppress the offer,
  // matching guideUris, which skips it as well.
  const Row rows[] = {
      {"basic panel list, nothing answered", kPanelLink, std::nullopt, false, std::nullopt, true, true},
      {"complete list declined", kPanelLink, std::nullopt, true, std::nullopt, false, true},
      {"already the complete list", "http://h/get.php?username=u&password=p&type=m3u_plus", std::nullopt, false,
       std::nullopt, false, true},
      {"panel guide declined", kPanelLink, std::nullopt, false, false, true, false},
      {"panel guide accepted", kPanelLink, std::nullopt, false, true, true, false},
      {"own valid guide", kPanelLink, "http://e/x.xml", false, std::nullopt, true, false},
      {"own invalid guide", kPanelLink, "ftp://e/x.xml", false, std::nullopt, true, true},
      {"empty password", "http://h/get.php?username=u&password=&type=m3u", std::nullopt, false, std::nullopt, true,
       false},
      {"plain list", "http://h/list.m3u", std::nullopt, false, std::nullopt, false, false},
      {"unusable link", "http://h:port/get.php?username=u&password=p", std::nullopt, false, std::nullopt, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const M3uUrlSource source("i", "n", row.url, row.epgUrl, row.keepBasicList, row.panelGuide);
    EXPECT_EQ(source.offersCompleteList(), row.offersCompleteList);
    EXPECT_EQ(source.offersPanelGuide(), row.offersPanelGuide);
  }
}

// Each method returns a new source and leaves the one it is called on unchanged, so the same
// source can be reused through the test. Comparing whole JSON texts catches a field that was lost
// or altered by accident.
TEST(M3uUrlSource, CopiesChangeOnlyWhatTheyName) {
  // The leading blank in the guide address shows whether a copy carries the text as typed or a
  // normalised form of it.
  const M3uUrlSource source("ID", "Name", kPanelLink, " http://e/x.xml", false, std::nullopt);

  const M3uUrlSource kept = source.keepingBasicList();
  EXPECT_EQ(
      kept.toJsonText(),
      R"({"type":"m3u","id":"ID","name":"Name","url":"http://h/get.php?username=u&password=p&type=m3u","epgUrl":" http://e/x.xml","keepBasicList":true})");
  EXPECT_FALSE(kept.offersCompleteList());

  // Taking the complete list clears an earlier refusal and ends the offer.
  const M3uUrlSource complete = kept.withCompleteList();
  // The type value is replaced in place and output=ts is added at the end; the credentials before
  // them stay as they were.
  EXPECT_EQ(complete.url(), "http://h/get.php?username=u&password=p&type=m3u_plus&output=ts");
  EXPECT_FALSE(complete.keepBasicList());
  EXPECT_FALSE(complete.offersCompleteList());
  EXPECT_EQ(complete.id(), "ID");
  EXPECT_EQ(complete.name(), "Name");
  EXPECT_EQ(complete.epgUrl(), source.epgUrl());

  // No complete list can be derived from a plain address, so withCompleteList must change nothing.
  // The earlier refusal, keepBasicList true, has to survive too, which is why this source starts
  // with both flags set.
  const M3uUrlSource plain("ID", "Name", "http://h/list.m3u", std::nullopt, true, false);
  EXPECT_EQ(plain.withCompleteList().toJsonText(), plain.toJsonText());

  EXPECT_EQ(source.withPanelGuide(true).panelGuide(), std::optional<bool>(true));
  // nullopt returns the question to unanswered, so the key disappears from the JSON again and the
  // text equals the one before either answer.
  EXPECT_EQ(source.withPanelGuide(false).withPanelGuide(std::nullopt).toJsonText(), source.toJsonText());
  // The derived guide address is available regardless of choice: this source has a valid guide of
  // its own and no answer about the panel guide. Whether the address is used is decided in
  // guideUris.
  EXPECT_EQ(text(source.panelGuideUri()), std::optional<std::string>(kPanelGuide));
  EXPECT_EQ(text(source.completeListUri()), complete.url());
}

// The 16-digit form applies to ids that newId makes. Reading does not demand it: ids such as "A"
// and "i" load elsewhere in these tests, so code must not rely on the length of a stored id.
TEST(PlaylistSource, NewIdsAreSixteenUpperCaseHexDigits) {
  const std::string id = PlaylistSource::newId();
  ASSERT_EQ(id.size(), 16u);
  for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << id;
  EXPECT_NE(PlaylistSource::newId(), id);
}

}  // namespace
}  // namespace tavero
