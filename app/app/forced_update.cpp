/*
 * Keeps the lowest version still allowed and decides whether the running build is below it. The
 * constructor takes the floor from the store, so the answer stands before any request is made.
 * check() then fetches the manifest in the background and hands its minimum to setFloor, which
 * stores it and signals what changed. A failed fetch leaves the floor as it was.
 */
#include "app/forced_update.h"

#include "app/update_keys.h"
#include "build_settings.h"
#include "device/motion_policy.h"
#include "glue/background.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "update/update_manifest.h"
#include "util/log.h"

namespace tavero {

ForcedUpdateController::Checks ForcedUpdateController::defaultChecks(const std::string& site) {
  Checks checks;
  // The file name is appended as it is, so site must end with its own slash.
  if (!site.empty()) checks.manifestUrl = site + "latest.json";
  checks.keys = updatePublicKeys();
  checks.tags = releaseTags();
  checks.clock = [] { return std::chrono::system_clock::now(); };
  return checks;
}

ForcedUpdateController::ForcedUpdateController(std::optional<AppVersion> running, KeyValueStore& store, QObject* parent)
    : ForcedUpdateController(running, store, Checks{}, parent) {}

ForcedUpdateController::ForcedUpdateController(std::optional<AppVersion> running, KeyValueStore& store, Checks checks,
                                               QObject* parent)
    : QObject(parent), checks_(std::move(checks)), running_(running), store_(store) {
  // check() calls the clock without testing it, and calling an empty std::function throws.
  if (!checks_.clock) checks_.clock = [] { return std::chrono::system_clock::now(); };
  const auto stored = store_.getString(storekeys::forcedUpdateFloor);
  // Stored text that cannot be parsed counts as no floor, so it blocks nothing.
  floor_ = stored ? AppVersion::tryParse(*stored) : std::nullopt;
  mustUpdate_ = versionIsBelowMinimum(running_, floor_);
}

QString ForcedUpdateController::installedVersion() const {
  return running_ ? QString::fromStdString(running_->toString()) : QString();
}

QString ForcedUpdateController::minimumVersion() const {
  return floor_ ? QString::fromStdString(floor_->toString()) : QString();
}

void ForcedUpdateController::setFloor(std::optional<AppVersion> floor) {
  if (floor) {
    store_.setString(storekeys::forcedUpdateFloor, floor->toString());
  } else {
    store_.remove(storekeys::forcedUpdateFloor);
  }
  // Compared before the assignment, which would otherwise hide the change. A new floor that leaves
  // the verdict alone emits only minimumVersionChanged; when mustUpdateChanged follows, its
  // listeners already read the new floor.
  const bool floorChanged = floor_ != floor;
  floor_ = floor;
  if (floorChanged) Q_EMIT minimumVersionChanged();
  const bool must = versionIsBelowMinimum(running_, floor_);
  if (must == mustUpdate_) return;
  mustUpdate_ = must;
  Q_EMIT mustUpdateChanged();
}

void ForcedUpdateController::check(bool force) {
  // These early returns, like the one for the interval, emit no checkFinished. This one also
  // guards the use of running_ for the agent text.
  if (!running_ || checks_.manifestUrl.empty()) return;
  const auto now = checks_.clock();
  // After a check at 12:00, one at 12:29 is skipped and one at 12:30 runs. If the clock was set
  // back to 11:00 the check runs too; without the now >= test the negative difference would block
  // it until the clock caught up.
  if (!force && lastCheck_ && now >= *lastCheck_ && now - *lastCheck_ < std::chrono::seconds(1800)) return;
  lastCheck_ = now;
  const std::string agent = "Tavero.TV/" + running_->toString() + " (" + std::string(UpdateManifest::kPlatform) + ")";
  // The work gets its own copies of the URL, agent and timeout, so it reads no member of the
  // controller while the request runs.
  runInBackground(
      this,
      [url = checks_.manifestUrl, agent, timeout = checks_.timeout, stop = stop_.share()] {
        HttpClient client;
        return fetchUpdateManifest(client, url, agent, timeout, stop.get());
      },
      [this](UpdateManifest manifest) {
        try {
          setFloor(manifest.trustedMinimum(checks_.keys, checks_.tags));
        } catch (const std::exception& e) {
          debugLog(std::string("Consulta de versión mínima fallida: ") + e.what());
        }
        Q_EMIT checkFinished();
      },
      [this](std::exception_ptr error) {
        // Rethrowing is how the stored exception's type is recovered to pick a handler; the last
        // one takes anything not derived from std::exception, so checkFinished is still emitted.
        try {
          std::rethrow_exception(error);
        } catch (const UpdateFetchError& e) {
          // A status other than 200 or an unknown shape: not this check's
          // business to report.
          if (e.kind() == UpdateFetchError::Kind::malformed) {
            debugLog(std::string("Consulta de versión mínima fallida: ") + e.what());
          }
        } catch (const std::exception& e) {
          debugLog(std::string("Consulta de versión mínima fallida: ") + e.what());
        } catch (...) {
          debugLog("Consulta de versión mínima fallida");
        }
        Q_EMIT checkFinished();
      });
}

std::optional<AppVersion> runningAppVersion() {
  // The version code ("1.4.2+37"); the build number is build metadata.
  const auto code = composeVersionCode(TAVERO_BUILD_VERSION, TAVERO_BUILD_NUMBER);
  return AppVersion::tryParse(code);
}

}  // namespace tavero
