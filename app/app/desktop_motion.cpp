#include "app/desktop_motion.h"

#include <gio/gio.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaType>

#include "device/motion_policy.h"

namespace tavero {

namespace {

constexpr const char* kInterfaceSchema = "org.gnome.desktop.interface";
constexpr const char* kAnimationsKey = "enable-animations";
constexpr int kPortalTimeoutMs = 500;

std::optional<bool> animationsFromPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QString::fromLatin1(kInterfaceSchema) << QString::fromLatin1(kAnimationsKey);
  // Start-up waits for this answer before its first frame: a portal that is
  // not running is not started for it (that alone can take the whole
  // time-out); the bus then answers at once and GSettings is asked instead.
  call.setAutoStartService(false);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return animationsFromPortalReply(reply.arguments().first());
}

std::optional<bool> animationsFromGSettings() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) return std::nullopt;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kInterfaceSchema, TRUE);
  if (schema == nullptr) return std::nullopt;
  const bool hasKey = g_settings_schema_has_key(schema, kAnimationsKey) != FALSE;
  g_settings_schema_unref(schema);
  if (!hasKey) return std::nullopt;
  GSettings* settings = g_settings_new(kInterfaceSchema);
  const bool enabled = g_settings_get_boolean(settings, kAnimationsKey) != FALSE;
  g_object_unref(settings);
  return enabled;
}

}  // namespace

std::optional<bool> animationsFromPortalReply(const QVariant& reply) {
  QVariant value = reply;
  // Read wraps the value in a variant of its own; older portals wrap twice.
  for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  if (value.metaType() != QMetaType::fromType<bool>()) return std::nullopt;
  return value.toBool();
}

bool desktopDisablesAnimations() {
  if (const std::optional<bool> enabled = animationsFromPortal()) return !*enabled;
  if (const std::optional<bool> enabled = animationsFromGSettings()) return !*enabled;
  return false;
}

bool runStartedWithoutAnimations() {
  const auto policy = MotionPolicy::current();
  return policy && policy->reason() == MotionReason::reduceMotion;
}

}  // namespace tavero
