// Test-only tool, never installed: writes settings into the sealed store of
// the current HOME (the same file and secret-service key the player opens),
// so a GUI test can start the real player with a stored setting, such as
// "lite_mode" "on", that no screen can set yet; or reads one back, so a
// test can check what the player stored.
//   tavero-store-seed key=value...
//   tavero-store-seed --get key
// Exits 0 once every value is persisted (or the value is printed); 1 when
// the store is not the persistent one, a write failed or the key is absent.

#include <QGuiApplication>

#include <cstdio>
#include <optional>
#include <string>

#include "app/app_data.h"
#include "app/app_store.h"

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Tavero.TV"));
  QGuiApplication::setOrganizationName(QStringLiteral("Tavero"));
  const tavero::AppData data = tavero::AppData::open();
  std::unique_ptr<tavero::AppStore> store = tavero::openAppStore(data.store);
  if (!store->persistent()) {
    std::fprintf(stderr, "store-seed: the settings store is not persistent here\n");
    return 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--get") {
    const std::optional<std::string> value = store->store().getString(argv[2]);
    if (!value) return 1;
    std::printf("%s\n", value->c_str());
    return 0;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string pair = argv[i];
    const auto equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::fprintf(stderr, "store-seed: expected key=value, got '%s'\n", argv[i]);
      return 1;
    }
    store->store().setString(pair.substr(0, equals), pair.substr(equals + 1));
  }
  if (!store->store().flush()) {
    std::fprintf(stderr, "store-seed: the settings could not be written\n");
    return 1;
  }
  return 0;
}
