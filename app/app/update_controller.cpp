/*
 * Finds a newer release on the site, remembers it between runs and installs it on request. Both
 * kinds of check go through runCheck, which fetches the manifest on a worker and then settles
 * latest_, release_ and status_ in its handlers. install leads through continueInstall, which
 * tests version and signature and downloads, to installDownloaded; failures on that path end in
 * failInstall. status_ also serves as the lock: while busy holds, new checks and installs are
 * turned away, so release_ stays unchanged during a download. Workers get copies of what they need
 * instead of reading the controller's fields.
 */
#include "app/update_controller.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "app/linux_appimage_installer.h"
#include "app/update_keys.h"
#include "build_settings.h"
#include "device/motion_policy.h"
#include "glue/background.h"
#include "glue/context_channel.h"
#include "store/key_value_store.h"
#include "store/store_keys.h"
#include "util/instant.h"
#include "util/iso_time.h"
#include "util/log.h"
#include "util/url.h"

namespace tavero {

namespace {

constexpr auto kCheckInterval = std::chrono::hours(24);
// Used both to name new download folders and to recognise old ones; the two uses must keep the
// same prefix or leftovers are no longer found.
constexpr std::string_view kWorkPrefix = "Tavero.TV-update.";

// A download cut short by the process ending (killed, crashed, the session
// closed) leaves its private folder behind, partial image included; the next
// install clears them. Only this user's own folders are removed, never what
// a link there points to.
void removeLeftDownloads(const std::filesystem::path& root) {
  // Paths are gathered first and deleted afterwards, so the directory is not changed while it is
  // being iterated. An iteration error ends the search, and what was found until then is still
  // removed.
  std::vector<std::filesystem::path> left;
  std::error_code error;
  for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    if (!it->path().filename().string().starts_with(kWorkPrefix)) continue;
    // lstat looks at the entry itself, so a symbolic link fails the directory test even when it
    // points to a directory.
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    left.push_back(it->path());
  }
  for (const auto& dir : left) {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
}

// Gets the text by throwing the stored exception again and catching it, so the pointer must hold
// one.
std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "error desconocido";
  }
}

// The states in which a job is running; runCheck and install both refuse to start during them.
bool busy(UpdateController::Status status) {
  return status == UpdateController::Status::checking || status == UpdateController::Status::downloading ||
         status == UpdateController::Status::installing;
}

}  // namespace

std::string updateSiteUrl(std::string_view buildSite, const char* testOverride) {
  std::string site(buildSite);
  // The override replaces the build's site before the checks below, so it has to pass them as
  // well.
  if (testOverride != nullptr && std::string_view(testOverride).starts_with("http://127.0.0.1")) site = testOverride;
  if (site.empty() || !isServiceUrl(site)) return {};
  // defaultSettings appends file and folder names directly to the result and relies on this slash.
  if (site.back() != '/') site += '/';
  return site;
}

std::optional<std::string> loadVersionCode() {
  std::string code = composeVersionCode(TAVERO_BUILD_VERSION, TAVERO_BUILD_NUMBER);
  if (code.empty()) return std::nullopt;
  return code;
}

std::optional<std::string> loadVersionLabel() { return versionLabelOf(TAVERO_BUILD_VERSION, TAVERO_BUILD_NUMBER); }

QString updateToAnnounce(const UpdateController* updates, const std::function<bool(const QString&)>& announced) {
  // The status alone decides for installFailed too: a version whose install failed is not
  // announced, although latest_ still holds it.
  if (updates == nullptr || updates->status() != UpdateController::Status::available || !updates->latest()) return {};
  const QString version = updates->latestText();
  // An empty function counts as "not announced before".
  if (announced && announced(version)) return {};
  return version;
}

UpdateController::Settings UpdateController::defaultSettings(const std::string& site) {
  Settings settings;
  // Without a site both addresses stay empty, and runCheck takes an empty manifestUrl as "checks
  // are off".
  if (!site.empty()) {
    settings.manifestUrl = site + "latest.json";
    settings.downloadBase = site + "download/";
  }
  settings.keys = updatePublicKeys();
  settings.tags = releaseTags();
  settings.canInstall = LinuxAppImageInstaller().canReplace();
  settings.installer = [](const std::filesystem::path& file, const std::string& sha256) {
    LinuxAppImageInstaller().install(file, sha256);
  };
  settings.exit = [] { QCoreApplication::exit(0); };
  settings.clock = [] { return std::chrono::system_clock::now(); };
  std::error_code error;
  settings.workRoot = std::filesystem::temp_directory_path(error);
  if (error) settings.workRoot = "/tmp";
  return settings;
}

UpdateController::UpdateController(std::optional<AppVersion> current, KeyValueStore& store, Settings settings,
                                   QObject* parent)
    : QObject(parent), current_(current), store_(store), settings_(std::move(settings)) {
  if (!settings_.clock) settings_.clock = [] { return std::chrono::system_clock::now(); };
  // Restores a version found in an earlier run. Once the running build has reached it, the
  // comparison fails (stored 1.5.0, running 1.5.0) and the status stays idle. release_ is not
  // stored, so an install from this state has to check first.
  const auto stored = AppVersion::tryParse(store_.getString(storekeys::updateLatest));
  if (stored && current_ && *stored > *current_) {
    latest_ = stored;
    status_ = Status::available;
  }
}

QString UpdateController::statusName() const {
  switch (status_) {
    case Status::idle:
      return QStringLiteral("idle");
    case Status::checking:
      return QStringLiteral("checking");
    case Status::upToDate:
      return QStringLiteral("upToDate");
    case Status::available:
      return QStringLiteral("available");
    case Status::downloading:
      return QStringLiteral("downloading");
    case Status::installing:
      return QStringLiteral("installing");
    case Status::installFailed:
      return QStringLiteral("installFailed");
    case Status::failed:
      return QStringLiteral("failed");
  }
  return {};
}

QString UpdateController::latestText() const {
  return latest_ ? QString::fromStdString(latest_->toString()) : QString();
}

QString UpdateController::currentVersionText() const {
  return current_ ? QString::fromStdString(current_->toString()) : QString();
}

// The fraction is bytes / size with size at most 400 MiB, so bytes × 100 /
// size that is not a whole number lies at least 1 / size (over 2.3e-9) below
// the next one; the smaller allowance only undoes the rounding of the double
// (0.29 × 100 is 28.999…) and never moves a real fraction up.
int UpdateController::wholePercent(double progress) { return static_cast<int>(std::floor(progress * 100.0 + 1e-9)); }

int UpdateController::percent() const { return wholePercent(progress_); }

bool UpdateController::installPossible() const {
  // Before the first manifest is read, a remembered version is enough, because install fetches the
  // release itself. After that, a missing release means there is nothing to install.
  return settings_.canInstall && latest_.has_value() && (release_.has_value() || !hasChecked_);
}

UpdateOffers UpdateController::offers() const {
  UpdateOffers offers;
  switch (status_) {
    case Status::idle:
    case Status::upToDate:
    case Status::failed:
      offers.check = true;
      break;
    case Status::checking:
    case Status::downloading:
    case Status::installing:
      break;
    case Status::available:
    case Status::installFailed:
      // After a failed install this is false even if another try were possible, so the download
      // becomes the main button.
      offers.install = status_ == Status::available && installPossible();
      offers.download = true;
      offers.downloadFilled = !offers.install;
      break;
  }
  return offers;
}

std::string UpdateController::userAgent() const {
  // The version part would be empty without current_, but runCheck and continueInstall both stop
  // before making a request in that case.
  return "Tavero.TV/" + (current_ ? current_->toString() : std::string()) + " (" +
         std::string(UpdateManifest::kPlatform) + ")";
}

void UpdateController::setStatus(Status status) {
  // Set before the signal, so that slots reading the status see the new one.
  status_ = status;
  debugLog("update: status " + statusName().toStdString());
  Q_EMIT changed();
}

void UpdateController::checkIfDue() {
  const Instant now = toInstant(settings_.clock());
  if (const auto stored = store_.getString(storekeys::updateCheckedAt)) {
    if (const auto checkedAt = parseIsoDateTimeStrict(*stored, ZonelessTime::utc)) {
      const Instant at = *checkedAt;
      // A check 23 hours old returns here, one exactly 24 hours old does not. A missing,
      // unreadable or future time falls through to a new check.
      if (at <= now && now - at < kCheckInterval) return;
    }
  }
  runCheck(false, {});
}

void UpdateController::checkNow() { runCheck(true, {}); }

void UpdateController::runCheck(bool manual, std::function<void()> then) {
  // The continuation runs even when no check is made; otherwise an install waiting for its release
  // would end without any result.
  if (!current_ || busy(status_) || settings_.manifestUrl.empty()) {
    if (then) then();
    return;
  }
  // Kept so that a failed background check can put back what was shown, such as an available
  // version.
  const Status before = status_;
  setStatus(Status::checking);
  // Shared ending of success and failure. The handlers assign status_ directly and signal here,
  // after latest_ and release_ are settled; then runs last, so a waiting install starts after
  // listeners have seen the check's outcome.
  auto finish = [this, then] {
    debugLog("update: status " + statusName().toStdString());
    Q_EMIT changed();
    Q_EMIT checkFinished();
    if (then) then();
  };
  runInBackground(
      this,
      [url = settings_.manifestUrl, agent = userAgent(), timeout = settings_.requestTimeout, stop = stop_.share()] {
        HttpClient client;
        return fetchUpdateManifest(client, url, agent, timeout, stop.get());
      },
      [this, manual, before, finish](UpdateManifest manifest) {
        // A standard exception while taking in the manifest ends like a failed request instead of
        // leaving the status at checking, which would block later checks and installs.
        try {
          hasChecked_ = true;
          store_.setString(storekeys::updateCheckedAt, formatIsoUtc(toInstant(settings_.clock()), IsoYearDigits::four));
          if (const auto newer = manifest.newerThan(*current_)) {
            store_.setString(storekeys::updateLatest, newer->toString());
            latest_ = newer;
            release_ = manifest.release();
            status_ = Status::available;
          } else {
            // Without this the constructor could offer the old stored version again at the next
            // start.
            store_.remove(storekeys::updateLatest);
            latest_.reset();
            release_.reset();
            status_ = Status::upToDate;
          }
        } catch (const std::exception& e) {
          debugLog(std::string("Consulta de actualizaciones fallida: ") + e.what());
          status_ = manual ? Status::failed : before;
        }
        finish();
      },
      [this, manual, before, finish](std::exception_ptr error) {
        debugLog("Consulta de actualizaciones fallida: " + messageOf(error));
        // No check time is stored on this path, so a failed request does not delay the next due
        // check.
        status_ = manual ? Status::failed : before;
        finish();
      });
}

void UpdateController::install() {
  if (busy(status_) || !settings_.canInstall) return;
  // Happens when the newer version came from the store and no manifest has been read in this run.
  if (!release_) {
    QPointer<UpdateController> self(this);
    runCheck(true, [self] {
      // Runs whatever the check's outcome was; if it brought no release, continueInstall reports a
      // failed install.
      if (self) self->continueInstall();
    });
    return;
  }
  continueInstall();
}

void UpdateController::failInstall(const std::string& reason) {
  debugLog("No se instala la actualización: " + reason);
  // The status changes first, so slots of installAbandoned already read installFailed.
  setStatus(Status::installFailed);
  Q_EMIT installAbandoned();
}

void UpdateController::continueInstall() {
  const auto releaseVersion = release_ ? AppVersion::tryParse(release_->version) : std::nullopt;
  // The comparison is strict, so a release equal to or older than the running version is refused.
  if (!release_ || !current_ || !releaseVersion || !(*releaseVersion > *current_)) {
    failInstall("no hay un instalador firmado más nuevo que el instalado");
    return;
  }
  // Checked before the release's address, size and file name are used for the download.
  if (!release_->verify(settings_.keys, settings_.tags)) {
    failInstall("la firma del instalador no es válida");
    return;
  }
  // An earlier attempt may have left a value; it is cleared before the status changes, so views do
  // not see the old progress with the new download.
  const bool hadProgress = progress_ != 0.0;
  progress_ = 0.0;
  setStatus(Status::downloading);
  if (hadProgress) Q_EMIT progressChanged();

  // The folder is made by the worker and handed back through this holder,
  // so that a failure can remove it too.
  auto dir = std::make_shared<std::filesystem::path>();
  // Starts at -1 so that 0 percent counts as a change. It is shared because copies of the callback
  // must compare against the same last value.
  auto lastPercent = std::make_shared<std::atomic<int>>(-1);
  QPointer<UpdateController> self(this);
  const UpdateRelease release = *release_;
  InstallerFetch fetch{release.url(settings_.downloadBase), userAgent(), settings_.requestTimeout,
                       settings_.idleTimeout};
  // Progress goes back from the worker through a channel that closes with
  // this controller; it is closed by hand once the download has ended.
  const ContextChannel progress(this);
  auto onBytes = [self, progress, lastPercent, size = release.size](std::uint64_t total) {
    // With a size of 200,000,000 bytes, totals of 3,000,000 and 3,100,000 both give 1 and the
    // second is dropped; 4,000,000 gives 2 and is posted.
    const int percent = static_cast<int>(total * 100 / size);
    if (lastPercent->exchange(percent) == percent) return;
    const double fraction = static_cast<double>(total) / static_cast<double>(size);
    progress.post([self, fraction] {
      UpdateController* me = self.data();
      // A report that arrives after the download has ended must not change the progress any more.
      if (me == nullptr || me->status_ != Status::downloading) return;
      me->progress_ = fraction;
      Q_EMIT me->progressChanged();
    });
  };
  runInBackground(
      this,
      [dir, root = settings_.workRoot, release, fetch, onBytes, stop = stop_.share()] {
        // Has to come before the new folder is made, since that one carries the same prefix and
        // would be removed too.
        removeLeftDownloads(root);
        *dir = makePrivateDirectory(root, kWorkPrefix);
        const std::filesystem::path file = *dir / release.file;
        try {
          HttpClient client;
          fetchInstaller(client, release, fetch, file, onBytes, stop.get());
        } catch (...) {
          // Removed here: when the controller has gone meanwhile (the
          // application quits), its failure handler never runs.
          std::error_code ignored;
          std::filesystem::remove_all(*dir, ignored);
          throw;
        }
        return file;
      },
      [this, dir, progress](std::filesystem::path file) {
        // Closed before the status moves to installing, so no further progress is delivered from
        // this download.
        progress.close();
        installDownloaded(*dir, std::move(file));
      },
      [this, progress](std::exception_ptr error) {
        progress.close();
        const std::string reason = messageOf(error);
        debugLog("Actualización fallida: " + reason);
        failInstall(reason);
      });
}

// Relies on release_ still being the one downloaded; the busy status has kept checks from
// replacing it since continueInstall.
void UpdateController::installDownloaded(std::filesystem::path dir, std::filesystem::path file) {
  setStatus(Status::installing);
  runInBackground(
      this,
      [installer = settings_.installer, file, sha = release_->sha256, dir] {
        // Thrown on the worker, so it takes the same failure path as an error of the installer
        // itself.
        if (!installer) throw InstallError("no hay instalador para esta plataforma");
        installer(file, sha);
        std::error_code ignored;
        // Reached when the installer returned without throwing. Removal errors are ignored,
        // because the image is already replaced.
        std::filesystem::remove_all(dir, ignored);
      },
      [this] {
        // The status stays installing, so no new check or install begins while the process is
        // ending.
        if (settings_.exit) settings_.exit();
      },
      [this, dir](std::exception_ptr error) {
        const std::string reason = messageOf(error);
        debugLog("Actualización fallida: " + reason);
        std::error_code ignored;
        // The worker skips its own removal when the installer throws, so the folder is cleared
        // here before the failure is announced.
        std::filesystem::remove_all(dir, ignored);
        failInstall(reason);
      });
}

}  // namespace tavero
