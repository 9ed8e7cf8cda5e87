/*
 * Decides the header's sizes and visible parts and the reload button's state in plain functions,
 * then repacks the results as maps for QML. The map keys are strings the compiler does not check,
 * so renaming one means changing its QML readers too.
 */
#include "widgets/gallery_chrome.h"

namespace tavero {

GalleryHeaderLayout galleryHeaderLayout(bool narrow, bool back) {
  GalleryHeaderLayout out;
  out.height = narrow ? 48 : 52;
  out.logoSize = narrow ? 30 : 36;
  // A back button removes the name and the dot even in a wide window, while the title depends on
  // width alone.
  out.displayName = !narrow && !back;
  out.dot = !narrow && !back;
  out.title = !narrow;
  out.compactPicker = narrow;
  return out;
}

GalleryReloadState galleryReloadState(bool sourceSelected, bool loading) {
  return {.busy = loading, .enabled = sourceSelected && !loading};
}

QVariantMap GalleryChrome::header(bool narrow, bool back) const {
  const GalleryHeaderLayout l = galleryHeaderLayout(narrow, back);
  return {{QStringLiteral("height"), l.height},
          {QStringLiteral("logoSize"), l.logoSize},
          {QStringLiteral("displayName"), l.displayName},
          {QStringLiteral("dot"), l.dot},
          {QStringLiteral("title"), l.title},
          {QStringLiteral("compactPicker"), l.compactPicker}};
}

QVariantMap GalleryChrome::reload(bool sourceSelected, bool loading) const {
  const GalleryReloadState r = galleryReloadState(sourceSelected, loading);
  return {{QStringLiteral("busy"), r.busy}, {QStringLiteral("enabled"), r.enabled}};
}

}  // namespace tavero
