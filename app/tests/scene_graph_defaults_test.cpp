#include "app/scene_graph_defaults.h"

#include <QByteArray>
#include <QtGlobal>

#include <optional>

#include <gtest/gtest.h>

namespace tavero {
namespace {

// Puts the variable back as it was when the test started.
class KeptVariable {
 public:
  explicit KeptVariable(const char* name) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) value_ = qgetenv(name);
  }
  ~KeptVariable() {
    if (value_) {
      qputenv(name_, *value_);
    } else {
      qunsetenv(name_);
    }
  }
  KeptVariable(const KeptVariable&) = delete;
  KeptVariable& operator=(const KeptVariable&) = delete;

 private:
  const char* name_;
  std::optional<QByteArray> value_;
};

TEST(SceneGraphDefaults, PicturesLeaveTheAtlasUnlessTheUserSaidOtherwise) {
  const KeptVariable kept("QSG_ATLAS_SIZE_LIMIT");
  qunsetenv("QSG_ATLAS_SIZE_LIMIT");
  applySceneGraphDefaults();
  EXPECT_EQ(qgetenv("QSG_ATLAS_SIZE_LIMIT"), QByteArray("1"));

  // The user's own value wins, even an empty one.
  for (const char* own : {"256", ""}) {
    qputenv("QSG_ATLAS_SIZE_LIMIT", QByteArray(own));
    applySceneGraphDefaults();
    EXPECT_EQ(qgetenv("QSG_ATLAS_SIZE_LIMIT"), QByteArray(own));
  }
}

}  // namespace
}  // namespace tavero
