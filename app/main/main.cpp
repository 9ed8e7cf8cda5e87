// Entry point of Tavero.TV: prepares the graphics stack and libmpv's locale
// needs, then shows the root view.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <clocale>
#include <cstdio>

#include "l10n/l10n.h"
#include "store/key_value_store.h"

Q_IMPORT_QML_PLUGIN(TaveroPlugin)

int main(int argc, char* argv[]) {
  // The video item renders through OpenGL; the software or Vulkan scene graph
  // would show no video at all.
  QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
  QGuiApplication app(argc, argv);
  QGuiApplication::setApplicationName(QStringLiteral("Tavero.TV"));
  QGuiApplication::setOrganizationName(QStringLiteral("Tavero"));
  QGuiApplication::setApplicationVersion(QStringLiteral(TAVERO_VERSION));
  // QGuiApplication switched to the user's locale; libmpv refuses to start
  // unless numbers are formatted the C way.
  std::setlocale(LC_NUMERIC, "C");
  QQuickStyle::setStyle(QStringLiteral("Basic"));

  // The interface language, before any view exists. Until the protected
  // settings store is wired in here, the choice lasts for this run only.
  tavero::MemoryStore settings;
  tavero::L10n l10n(settings);
  tavero::L10n::setInstance(&l10n);

  QQmlApplicationEngine engine;
  QObject::connect(
      &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
      [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
  engine.load(QUrl(QStringLiteral("qrc:/Tavero/main/Main.qml")));
  if (engine.rootObjects().isEmpty()) {
    std::fprintf(stderr, "[Tavero] No se pudo cargar la vista principal\n");
    return 1;
  }
  return QGuiApplication::exec();
}
