/*
 * Renders a guide as text lines, channels first and then programmes, so that two parse results can
 * be compared as strings.
 */
#include "support/epg_describe.h"

#include "util/iso_time.h"

namespace tavero::test {

namespace {

std::string shortTime(Instant t) {
  // Only a tail of exactly zero seconds is cut: "2026-01-02T03:04:00.000Z" becomes
  // "2026-01-02T03:04", while a time with seconds stays whole. The length test comes first, so the
  // subtraction cannot wrap around.
  std::string s = formatIsoUtc(t);
  const std::string tail = ":00.000Z";
  if (s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0) {
    s.resize(s.size() - tail.size());
  }
  return s;
}

}  // namespace

std::string describeGuide(const EpgGuide& guide) {
  std::string out;
  for (const auto& [id, channel] : guide.channels()) {
    out += "ch " + id + " [";
    for (std::size_t i = 0; i < channel.displayNames.size(); ++i) {
      if (i > 0) out += "|";
      out += channel.displayNames[i];
    }
    out += "]";
    if (channel.iconUrl) out += " icon=" + *channel.iconUrl;
    out += "\n";
  }
  for (const auto& [id, list] : guide.programmes()) {
    for (const Programme& p : *list) {
      out += "pr " + id + " " + shortTime(p.start) + ".." + shortTime(p.stop) + " " + p.title.str();
      if (p.description) out += " d=" + p.description->str();
      if (p.category) out += " c=" + p.category->str();
      if (p.iconUrl) out += " i=" + p.iconUrl->str();
      if (p.derived) out += " derived";
      out += "\n";
    }
  }
  return out;
}

}  // namespace tavero::test
