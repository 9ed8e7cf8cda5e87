/*
 * Turns build settings into two tables, each built on its first call and handed out by reference
 * from then on.
 */
#include "app/update_keys.h"

#include "build_settings.h"
#include "util/log.h"

namespace tavero {

const PublicKeyTable& updatePublicKeys() {
  static const PublicKeyTable table = [] {
    const std::string_view id = TAVERO_UPDATE_KEY_ID;
    const std::string_view key = TAVERO_UPDATE_PUBLIC_KEY;
    // A build with neither setting is ordinary and gets the empty table silently; one without the
    // other goes on to makePublicKeyTable.
    if (id.empty() && key.empty()) return PublicKeyTable{};
    auto built = makePublicKeyTable(id, key);
    if (!built) {
      debugLog("La clave de firma de esta versión no es válida; no se confía en ninguna");
      return PublicKeyTable{};
    }
    return *built;
  }();
  return table;
}

const ReleaseTags& releaseTags() {
  static const ReleaseTags tags{TAVERO_RELEASE_TAG_APP, TAVERO_RELEASE_TAG_ENGINE, TAVERO_RELEASE_TAG_ENGINE_GZIP};
  return tags;
}

}  // namespace tavero
