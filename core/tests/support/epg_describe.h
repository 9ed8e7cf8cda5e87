#pragma once
// A readable one-line-per-item rendering of a guide, for comparing parse
// results in tables of cases.

#include <string>

#include "epg/epg_guide.h"

namespace tavero::test {

/// "ch <id> [<name>|<name>] icon=<url>" per channel, then
/// "pr <id> <start>..<stop> <title> d=<desc> c=<cat> i=<icon>[ derived]" per
/// programme (times as ISO text without the ".000Z" tail; absent fields are
/// left out), one per line, in guide order.
std::string describeGuide(const EpgGuide& guide);

}  // namespace tavero::test
