#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ads/vast.h"

namespace tavero {
namespace {

using std::chrono::milliseconds;

// An inline ad document: its Linear holds the given inner XML (media files,
// Duration, tracking) and carries the skipoffset attribute when given.
std::string inlineDoc(const std::string& linearInner, const std::string& extra = "",
                      std::optional<std::string> skip = std::nullopt) {
  const std::string skipAttr = skip ? " skipoffset=\"" + *skip + "\"" : "";
  return "<?xml version=\"1.0\"?><VAST version=\"3.0\"><Ad id=\"1\"><InLine><AdSystem>t</AdSystem>" + extra +
         "<Creatives><Creative><Linear" + skipAttr + ">" + linearInner +
         "</Linear></Creative></Creatives></InLine></Ad></VAST>";
}

std::string media(const std::string& url, std::optional<int> width = std::nullopt,
                  std::optional<std::string> type = std::string("video/mp4")) {
  std::string attrs;
  if (type) attrs += " type=\"" + *type + "\"";
  if (width) attrs += " width=\"" + std::to_string(*width) + "\"";
  return "<MediaFile delivery=\"progressive\"" + attrs + ">" + url + "</MediaFile>";
}

std::string mediaFiles(const std::string& files) { return "<MediaFiles>" + files + "</MediaFiles>"; }

std::string wrapperDoc(const std::string& target, const std::string& n) {
  return "<VAST version=\"3.0\"><Ad><Wrapper><AdSystem>w</AdSystem><VASTAdTagURI><![CDATA[" + target +
         "]]></VASTAdTagURI><Impression>http://t.test/imp/w" + n + "</Impression><Error>http://t.test/err/w" + n +
         "</Error><Creatives><Creative><Linear><TrackingEvents><Tracking event=\"start\">http://t.test/start/w" + n +
         "</Tracking></TrackingEvents></Linear></Creative></Creatives></Wrapper></Ad></VAST>";
}

// Resolves synchronously over a map of documents by URL, recording fetches.
struct Resolver {
  std::map<std::string, std::string> documents;
  std::vector<std::string> fetched;

  std::optional<VastAd> resolve(const std::string& xml) {
    std::optional<VastAd> result;
    bool called = false;
    resolveVast(
        xml,
        [this](const std::string& url, std::function<void(std::optional<std::string>)> done) {
          fetched.push_back(url);
          const auto found = documents.find(url);
          done(found == documents.end() ? std::nullopt : std::optional<std::string>(found->second));
        },
        [&](std::optional<VastAd> ad) {
          EXPECT_FALSE(called) << "done called twice";
          called = true;
          result = std::move(ad);
        });
    EXPECT_TRUE(called) << "done never called";
    return result;
  }
};

const std::string kPlainMedia = mediaFiles(media("http://cdn.test/ad.mp4", 640));

TEST(VastResolution, FollowsFourWrappersAndGathersEveryHopInOrder) {
  Resolver r;
  for (int i = 1; i <= 4; ++i) {
    r.documents["http://ads.test/" + std::to_string(i)] =
        i < 4 ? wrapperDoc("http://ads.test/" + std::to_string(i + 1), std::to_string(i))
              : inlineDoc(kPlainMedia +
                              "<TrackingEvents><Tracking event=\"start\">http://t.test/start/in</Tracking>"
                              "<Tracking event=\"start\"></Tracking><Tracking>http://t.test/noevent</Tracking>"
                              "</TrackingEvents>",
                          "<Impression>http://t.test/imp/in</Impression><Error>http://t.test/err/in</Error>");
  }
  const auto ad = r.resolve(wrapperDoc("http://ads.test/1", "0"));
  ASSERT_TRUE(ad);
  EXPECT_EQ(r.fetched, (std::vector<std::string>{"http://ads.test/1", "http://ads.test/2", "http://ads.test/3",
                                                 "http://ads.test/4"}));
  EXPECT_EQ(ad->impressionUrls,
            (std::vector<std::string>{"http://t.test/imp/w0", "http://t.test/imp/w1", "http://t.test/imp/w2",
                                      "http://t.test/imp/w3", "http://t.test/imp/in"}));
  EXPECT_EQ(ad->errorUrls.front(), "http://t.test/err/w0");
  EXPECT_EQ(ad->errorUrls.back(), "http://t.test/err/in");
  // Tracking without an event or with empty text is ignored.
  EXPECT_EQ(ad->urlsFor("start"),
            (std::vector<std::string>{"http://t.test/start/w0", "http://t.test/start/w1", "http://t.test/start/w2",
                                      "http://t.test/start/w3", "http://t.test/start/in"}));
  EXPECT_TRUE(ad->urlsFor("complete").empty());
  EXPECT_EQ(ad->trackingUrls.size(), 1u);
  EXPECT_EQ(ad->mediaUrl, "http://cdn.test/ad.mp4");
}

TEST(VastResolution, FailuresOfTheChainGiveNone) {
  struct Case {
    const char* name;
    std::string first;
    std::map<std::string, std::string> documents;
    std::size_t fetches;
  };
  std::map<std::string, std::string> fiveWrappers;
  for (int i = 1; i <= 4; ++i) {
    fiveWrappers["http://ads.test/" + std::to_string(i)] =
        wrapperDoc("http://ads.test/" + std::to_string(i + 1), std::to_string(i));
  }
  fiveWrappers["http://ads.test/5"] = inlineDoc(kPlainMedia);
  const std::vector<Case> cases = {
      {"a fifth wrapper hop is never fetched", wrapperDoc("http://ads.test/1", "0"), fiveWrappers, 4},
      {"text that is not XML", "this is { not xml", {}, 0},
      {"an empty text", "", {}, 0},
      {"no Ad element", "<VAST version=\"3.0\"></VAST>", {}, 0},
      {"a wrapper without a tag URI",
       "<VAST><Ad><Wrapper><Impression>http://t.test/i</Impression></Wrapper></Ad></VAST>",
       {},
       0},
      {"a wrapper target that fails", wrapperDoc("http://ads.test/missing", "0"), {}, 1},
      {"a wrapper target that is not XML", wrapperDoc("http://ads.test/1", "0"), {{"http://ads.test/1", "<<<"}}, 1},
      {"a scheme-relative wrapper target",
       wrapperDoc("//ads.test/1", "0"),
       {{"//ads.test/1", inlineDoc(kPlainMedia)}},
       0},
      {"a javascript wrapper target", wrapperDoc("javascript:alert(1)", "0"), {}, 0},
      {"a file wrapper target", wrapperDoc("file:///etc/passwd", "0"), {}, 0},
      {"an inline ad without a Linear",
       "<VAST><Ad><InLine><Creatives><Creative><NonLinearAds/></Creative></Creatives></InLine></Ad></VAST>",
       {},
       0},
      {"no usable media file", inlineDoc(mediaFiles(media("http://cdn.test/a.webm", 640, "video/webm"))), {}, 0},
      {"an ad longer than 120 s", inlineDoc(kPlainMedia + "<Duration>00:02:00.001</Duration>"), {}, 0},
      {"an ad claiming 99 hours", inlineDoc(kPlainMedia + "<Duration>99:00:00</Duration>"), {}, 0},
  };
  for (const Case& c : cases) {
    Resolver r;
    r.documents = c.documents;
    EXPECT_FALSE(r.resolve(c.first)) << c.name;
    EXPECT_EQ(r.fetched.size(), c.fetches) << c.name;
  }
  Resolver ok;
  EXPECT_TRUE(ok.resolve(inlineDoc(kPlainMedia + "<Duration>00:02:00</Duration>"))) << "120 s exactly is an ad";
}

TEST(VastResolution, ChoosesOnePlayableMediaFile) {
  struct Case {
    const char* name;
    std::string files;
    std::optional<std::string> chosen;
  };
  const std::vector<Case> cases = {
      {"widest up to 1280", media("http://c.test/1920.mp4", 1920) + media("http://c.test/640.mp4", 640),
       "http://c.test/640.mp4"},
      {"narrowest when all are wider", media("http://c.test/3840.mp4", 3840) + media("http://c.test/1920.mp4", 1920),
       "http://c.test/1920.mp4"},
      {"first of equal widths", media("http://c.test/a.mp4", 1280) + media("http://c.test/b.mp4", 1280),
       "http://c.test/a.mp4"},
      {"WebM never", media("http://c.test/w.webm", 1280, "video/webm") + media("http://c.test/m.mp4", 320),
       "http://c.test/m.mp4"},
      {"no type is a candidate", media("http://c.test/n", 640, std::nullopt), "http://c.test/n"},
      {"type in capitals", media("http://c.test/u.mp4", 640, "VIDEO/MP4"), "http://c.test/u.mp4"},
      {"HTTPS in capitals, case kept", media("HTTPS://C.test/Ad.MP4", 640), "HTTPS://C.test/Ad.MP4"},
      {"scheme-relative refused", media("//c.test/a.mp4", 640) + media("http://c.test/ok.mp4", 2000),
       "http://c.test/ok.mp4"},
      {"javascript refused", media("javascript:void(0)", 640), std::nullopt},
      {"httpx refused though it starts with http", media("httpx://c.test/a.mp4", 640), std::nullopt},
      {"http without a host refused", media("http:///a.mp4", 640), std::nullopt},
      {"bad width counts as 0",
       media("http://c.test/big.mp4", 1300) + "<MediaFile type=\"video/mp4\" width=\"wide\">"
                                              "http://c.test/w0.mp4</MediaFile>",
       "http://c.test/w0.mp4"},
      {"CDATA URL",
       "<MediaFile type=\"video/mp4\" width=\"640\">\n  <![CDATA[ http://c.test/cdata.mp4?a=1&b=2 ]]>\n"
       "</MediaFile>",
       "http://c.test/cdata.mp4?a=1&b=2"},
      {"empty text skipped",
       "<MediaFile type=\"video/mp4\" width=\"640\">  </MediaFile>" + media("http://c.test/x.mp4", 2000),
       "http://c.test/x.mp4"},
  };
  for (const Case& c : cases) {
    Resolver r;
    const auto ad = r.resolve(inlineDoc(mediaFiles(c.files)));
    if (!c.chosen) {
      EXPECT_FALSE(ad) << c.name;
      continue;
    }
    ASSERT_TRUE(ad) << c.name;
    EXPECT_EQ(ad->mediaUrl, *c.chosen) << c.name;
  }
}

TEST(VastResolution, DurationAndSkipOffset) {
  struct Case {
    const char* name;
    std::optional<std::string> duration;
    std::optional<std::string> skip;
    milliseconds wantDuration;
    std::optional<milliseconds> wantSkip;
  };
  const std::vector<Case> cases = {
      {"25% of 30 s", "00:00:30", "25%", milliseconds(30'000), milliseconds(7'500)},
      {"25% without a duration", std::nullopt, "25%", milliseconds(0), std::nullopt},
      {"clock offset", "00:00:30", "00:00:05", milliseconds(30'000), milliseconds(5'000)},
      {"bare number", "00:00:30", "5", milliseconds(30'000), std::nullopt},
      {"fractional offset", "00:00:30", "00:00:05.5", milliseconds(30'000), milliseconds(5'500)},
      {"Infinity%", "00:00:30", "Infinity%", milliseconds(30'000), std::nullopt},
      {"NaN%", "00:00:30", "NaN%", milliseconds(30'000), std::nullopt},
      {"negative percentage", "00:00:30", "-10%", milliseconds(30'000), std::nullopt},
      {"percentage over 100 kept within", "00:00:30", "150%", milliseconds(30'000), milliseconds(30'000)},
      {"clock offset past the end kept within", "00:00:10", "00:00:45", milliseconds(10'000), milliseconds(10'000)},
      {"half rounds away from zero", "00:00:00.001", "50%", milliseconds(1), milliseconds(1)},
      {"malformed duration is zero", "0:0:30", "00:00:03", milliseconds(0), milliseconds(3'000)},
      {"not a percentage number", "00:00:30", "abc%", milliseconds(30'000), std::nullopt},
      {"empty offset", "00:00:30", "", milliseconds(30'000), std::nullopt},
  };
  for (const Case& c : cases) {
    Resolver r;
    const std::string inner = kPlainMedia + (c.duration ? "<Duration> " + *c.duration + " </Duration>" : "");
    const auto ad = r.resolve(inlineDoc(inner, "", c.skip));
    ASSERT_TRUE(ad) << c.name;
    EXPECT_EQ(ad->duration, c.wantDuration) << c.name;
    EXPECT_EQ(ad->skipOffset, c.wantSkip) << c.name;
  }
}

TEST(VastResolution, ClockTexts) {
  const std::vector<std::pair<std::string, std::optional<milliseconds>>> cases = {
      {"00:00:05", milliseconds(5'000)},
      {"00:00:05.5", milliseconds(5'500)},
      {"00:00:05.12345", milliseconds(5'123)},
      {"1:02:03", milliseconds(3'723'000)},
      {"00:99:00", milliseconds(5'940'000)},
      {"5", std::nullopt},
      {"00:00:5", std::nullopt},
      {"00:00:05.", std::nullopt},
      {"00:00:05x", std::nullopt},
      {":00:05", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(vastClock(text), want) << text;
  // A very long hour field neither overflows nor hangs.
  const auto huge = vastClock(std::string(100'000, '9') + ":00:00");
  ASSERT_TRUE(huge);
  EXPECT_GT(*huge, kMaxVastAdDuration);
}

TEST(VastResolution, RefusesHostileDocuments) {
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE VAST [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]><VAST><Ad><InLine><Creatives><Creative><Linear><MediaFiles>"
      "<MediaFile type=\"video/mp4\">http://c.test/&c;.mp4</MediaFile></MediaFiles></Linear></Creative>"
      "</Creatives></InLine></Ad></VAST>";
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE VAST [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><VAST><Ad><InLine>"
      "<Creatives><Creative><Linear><MediaFiles><MediaFile>http://c.test/&x;</MediaFile></MediaFiles></Linear>"
      "</Creative></Creatives></InLine></Ad></VAST>";
  std::string oversized =
      inlineDoc(kPlainMedia, "<Extensions><![CDATA[" + std::string(kMaxVastDocumentBytes, 'x') + "]]></Extensions>");
  Resolver r;
  EXPECT_FALSE(r.resolve(bomb));
  EXPECT_FALSE(r.resolve(external));
  EXPECT_FALSE(r.resolve(oversized));
  // The same document without the padding is an ad: the size alone refused it.
  EXPECT_TRUE(r.resolve(inlineDoc(kPlainMedia)));
  // A wrapper target over the cap is refused too.
  r.documents["http://ads.test/1"] = oversized;
  EXPECT_FALSE(r.resolve(wrapperDoc("http://ads.test/1", "0")));
  // Deep nesting costs no stack.
  std::string deep = "<VAST><Ad><InLine><Linear>";
  for (int i = 0; i < 50'000; ++i) deep += "<x>";
  deep += media("http://c.test/deep.mp4", 320);
  for (int i = 0; i < 50'000; ++i) deep += "</x>";
  deep += "</Linear></InLine></Ad></VAST>";
  const auto ad = r.resolve(deep);
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->mediaUrl, "http://c.test/deep.mp4");
}

TEST(VastResolution, NamesAreQualifiedAndCaseSensitive) {
  Resolver r;
  // A prefixed Ad is not "Ad"; lower-case names are not the VAST names.
  EXPECT_FALSE(r.resolve("<v:VAST xmlns:v=\"urn:x\"><v:Ad><v:InLine><v:Linear>" + media("http://c.test/a.mp4", 1) +
                         "</v:Linear></v:InLine></v:Ad></v:VAST>"));
  EXPECT_FALSE(r.resolve("<VAST><ad><InLine><Linear>" + media("http://c.test/a.mp4", 1) +
                         "</Linear></InLine></ad>"
                         "</VAST>"));
  // A default namespace leaves the names as written.
  const auto ad = r.resolve("<VAST xmlns=\"http://www.iab.com/VAST\"><Ad><InLine><Linear>" +
                            media("http://c.test/a.mp4", 1) + "</Linear></InLine></Ad></VAST>");
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->mediaUrl, "http://c.test/a.mp4");
}

TEST(VastResolution, HttpUrlRule) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://a.test/x", true},      {"HTTPS://A.TEST/x", true},
      {"HtTp://a.test", true},        {"//a.test/x", false},
      {"javascript:alert(1)", false}, {"httpx://a.test", false},
      {"http:/a.test", false},        {"http://", false},
      {"ftp://a.test/x", false},      {"", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(isVastHttpUrl(url), ok) << url;
}

}  // namespace
}  // namespace tavero
