#pragma once
// The QML modules of the application are static plugins: a program that
// loads QML of the "Tavero" module includes this header once so that the
// linker keeps every layer's plugin ("Tavero" imports the others).

#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TaveroPlugin)
Q_IMPORT_QML_PLUGIN(TaveroAdsPlugin)
Q_IMPORT_QML_PLUGIN(TaveroTvPlugin)
Q_IMPORT_QML_PLUGIN(TaveroPlayerPlugin)
Q_IMPORT_QML_PLUGIN(TaveroControllersPlugin)
Q_IMPORT_QML_PLUGIN(TaveroL10nPlugin)
Q_IMPORT_QML_PLUGIN(TaveroThemePlugin)
