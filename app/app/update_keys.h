#pragma once
// The release-signing key table and the signed texts' tags of this build.
// Both come from build settings agreed with the publishing side; a build made
// without them trusts no key at all, so nothing it could fetch is ever
// verified (the component reports itself not published).

#include "update/release_signature.h"

namespace tavero {

/// {key id: Ed25519 public key}, built once on first use. Empty when the key
/// id or key setting is missing or malformed.
const PublicKeyTable& updatePublicKeys();

/// The three 15-character tags; not valid() when the settings are missing.
const ReleaseTags& releaseTags();

}  // namespace tavero
