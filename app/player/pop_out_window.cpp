/*
 * Runs the pop-out process from signal setup to exit code. runPopOut() prepares the language,
 * builds a PopOutSession with the player and the optional beacon, loads the QML window around it
 * and enters the event loop. Closing by signal takes the same way out as an ordinary quit, because
 * the handler only wakes the loop, which then calls quit(). Teardown order matters: the QML engine
 * goes first, then the session, then comes a bounded wait for the player's cleanup.
 */
#include "player/pop_out_window.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QUrl>
#include <QVariant>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include "glue/qt_text.h"
#include "l10n/l10n.h"
#include "player/default_player.h"
#include "player/mpv_player.h"
#include "player/platform_engines.h"
#include "player/pop_out_beacon.h"
#include "store/key_value_store.h"
#include "util/log.h"

namespace tavero {
namespace {

// Write end of the socket pair that links the signal handler to the event loop; -1 until
// quitOnEndSignals() has made the pair.
int gSignalWriteFd = -1;

void onEndSignal(int) {
  const char byte = 1;
  if (gSignalWriteFd >= 0) {
    // A signal handler may call only a small set of system functions. write() is one of them and
    // Qt's calls are not, so a single byte carries the news to the notifier.
    [[maybe_unused]] const ssize_t written = ::write(gSignalWriteFd, &byte, 1);
  }
}

// SIGTERM and SIGINT quit the event loop, so the window ends the way it ends
// when the user closes it.
void quitOnEndSignals(QGuiApplication& app) {
  int fds[2];
  // Without a socket pair no handlers are installed, and both signals keep the action they had.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  gSignalWriteFd = fds[1];
  auto* notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app, notifier] {
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(static_cast<int>(notifier->socket()), &byte, 1);
    app.quit();
  });
  struct sigaction action {};
  action.sa_handler = &onEndSignal;
  sigemptyset(&action.sa_mask);
  // System calls interrupted by the signal are resumed where the system allows it, instead of
  // failing with EINTR elsewhere in the process.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// "--window-pos=X,Y".
std::optional<QPoint> windowPosition(const std::vector<std::string>& arguments) {
  constexpr std::string_view prefix = "--window-pos=";
  for (const std::string& argument : arguments) {
    // The first argument with the prefix decides, even when it is malformed. "--window-pos=40,-10"
    // gives the point (40, -10), while "--window-pos=40" and "--window-pos=40,x" give none, and
    // later arguments are not tried.
    if (argument.rfind(prefix, 0) != 0) continue;
    const QString value = QString::fromStdString(argument.substr(prefix.size()));
    const QStringList parts = value.split(QLatin1Char(','));
    if (parts.size() != 2) return std::nullopt;
    bool okX = false;
    bool okY = false;
    const int x = parts[0].toInt(&okX);
    const int y = parts[1].toInt(&okY);
    if (!okX || !okY) return std::nullopt;
    return QPoint(x, y);
  }
  return std::nullopt;
}

}  // namespace

PopOutSession::PopOutSession(PopOutRequest request, std::optional<std::filesystem::path> presenceFile,
                             const PlatformEngines& engines, QObject* parent)
    : QObject(parent), request_(std::move(request)) {
  // No preferences store: the window starts from the defaults and forgets
  // what the user changes in it.
  player_ = createPlatformPlayer(engines, PlatformPlayerOptions{});
  if (presenceFile)
    beacon_ =
        new PopOutBeacon(*presenceFile, std::string(request_.channel.url()), std::chrono::milliseconds(2000), this);
}

PopOutSession::~PopOutSession() {
  // An explicit stop is needed: the beacon's destructor leaves the file in place, and as a child
  // object it is destroyed only after this body has run.
  if (beacon_ != nullptr) beacon_->stop();
  player_.reset();
}

QString PopOutSession::title() const { return toQString(request_.channel.name()); }

QString PopOutSession::url() const { return toQString(request_.channel.url()); }

void PopOutSession::start() {
  player_->play(request_.channel, request_.startAt);
  if (beacon_ != nullptr) beacon_->start();
}

void PopOutSession::cycleFit() {
  const VideoFit current = player_->core().fit();
  std::size_t index = 0;
  for (std::size_t i = 0; i < std::size(kAllVideoFits); ++i) {
    if (kAllVideoFits[i] == current) index = i;
  }
  // The remainder wraps the last fit round to the first: with n fits, index n-1 gives n % n = 0. A
  // current fit that is not in the list leaves index at 0, so the second one follows.
  player_->core().setVideoFit(kAllVideoFits[(index + 1) % std::size(kAllVideoFits)]);
}

int runPopOut(QGuiApplication& app, PopOutRequest request, std::optional<std::filesystem::path> presenceFile,
              const std::vector<std::string>& arguments) {
  // Installed before the slower setup, so an early signal leaves its byte in the socket until the
  // event loop runs and reads it.
  quitOnEndSignals(app);
  // The window's language: the main window's, else the platform's preferred
  // locales. The choice lives in memory only: a pop-out opens no store.
  MemoryStore settings;
  L10n l10n(settings);
  L10n::setInstance(&l10n);
  if (request.locale) l10n.choose(QString::fromStdString(*request.locale));
  const QString title = QString::fromStdString(std::string(request.channel.name()));
  QGuiApplication::setApplicationDisplayName(title);
  // The request is moved away here, so its locale and channel name have to be read above this
  // line.
  auto session = std::make_unique<PopOutSession>(std::move(request), std::move(presenceFile), platformEngineFactory());
  int code = 0;
  {
    // The inner scope destroys the engine, and the window with it, while the session is still
    // alive; the QML side holds only a bare pointer to that session.
    QQmlApplicationEngine engine;
    // Qt 6.4 puts the module under qrc:/Tavero without adding its root to
    // the import path.
    engine.addImportPath(QStringLiteral("qrc:/"));
    // exit() has no effect before the event loop runs, so the queued connection holds the call
    // back until the loop can act on it.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.setInitialProperties({{QStringLiteral("session"), QVariant::fromValue(session.get())}});
    engine.load(QUrl(QStringLiteral("qrc:/Tavero/screens/PopOutWindow.qml")));
    // Loading from a qrc URL is synchronous, so an empty list here already means failure.
    // Returning destroys the engine before the session, the same order as on the normal path.
    if (engine.rootObjects().isEmpty()) {
      debugLog("No se pudo cargar la ventana del reproductor");
      return 1;
    }
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first())) {
      if (const auto position = windowPosition(arguments)) window->setPosition(*position);
    }
    session->start();
    code = QGuiApplication::exec();
  }
  // The window and its renderer are gone; the beacon stops, the player goes.
  session.reset();
  // Comes after the reset, which is what releases the player, and before the return that lets the
  // process end; the wait is limited to five seconds.
  MpvPlayer::waitForDestroys(std::chrono::milliseconds(5000));
  return code;
}

}  // namespace tavero
