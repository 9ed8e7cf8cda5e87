/*
 * Sets QSG_ATLAS_SIZE_LIMIT to 1 unless the variable exists, even with an empty value.
 */
#include "app/scene_graph_defaults.h"

#include <QByteArray>
#include <QtGlobal>

namespace tavero {

void applySceneGraphDefaults() {
  if (!qEnvironmentVariableIsSet("QSG_ATLAS_SIZE_LIMIT")) qputenv("QSG_ATLAS_SIZE_LIMIT", QByteArray("1"));
}

}  // namespace tavero
