/*
 * Creates a uniquely named folder under the system's temporary directory and deletes the whole
 * tree on destruction, where errors are ignored instead of thrown.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace tavero::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavero-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real name only after it
  // succeeds.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

}  // namespace tavero::test
