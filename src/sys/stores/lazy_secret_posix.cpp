// libsecret with GLib, GObject and GIO, opened on first use (see
// lazy_library.hpp). The program is not linked against them; these
// forwarders stand in for the functions the credential store uses. Symbols of
// GLib are found through libsecret's own dependencies.
#include <cstdarg>

#include <gio/gio.h>
#include <libsecret/secret.h>

#include "sys/stores/lazy_library.hpp"
#include "sys/stores/lazy_secret_internal.hpp"

namespace tavik::sys {
// Used by credential_store_posix.cpp with openLazyLibrary and lazyLibraryError. It is a single
// name, with no '|' alternatives, so only this exact file is tried.
const char* const kSecretLibrary = "libsecret-1.so.0";
}

namespace {
// The same text as kSecretLibrary, usable at global scope by the forwarder macros.
// lazy_library.cpp keys its cache by the text, not by the pointer, so both names share one opening
// and one recorded error.
constexpr const char* kLib = "libsecret-1.so.0";
}

// GLib
TAVIK_LAZY_FORWARD_VOID(kLib, g_error_free, (GError * e), (e))
TAVIK_LAZY_FORWARD_VOID(kLib, g_hash_table_unref, (GHashTable * t), (t))
TAVIK_LAZY_FORWARD(kLib, GList*, g_list_append, (GList * l, gpointer d), (l, d), nullptr)
TAVIK_LAZY_FORWARD_VOID(kLib, g_list_free, (GList * l), (l))
TAVIK_LAZY_FORWARD_VOID(kLib, g_list_free_full, (GList * l, GDestroyNotify f), (l, f))
TAVIK_LAZY_FORWARD(kLib, gboolean, g_utf8_validate, (const gchar* s, gssize n, const gchar** end),
                   (s, n, end), FALSE)
TAVIK_LAZY_FORWARD_VOID(kLib, g_variant_unref, (GVariant * v), (v))
TAVIK_LAZY_FORWARD(kLib, const GVariantType*, g_variant_type_checked_, (const gchar* s), (s), nullptr)
// GObject
TAVIK_LAZY_FORWARD_VOID(kLib, g_object_unref, (gpointer o), (o))
// GIO
TAVIK_LAZY_FORWARD(kLib, GCancellable*, g_cancellable_new, (void), (), nullptr)
TAVIK_LAZY_FORWARD_VOID(kLib, g_cancellable_cancel, (GCancellable * c), (c))
TAVIK_LAZY_FORWARD(kLib, GQuark, g_dbus_error_quark, (void), (), 0)
TAVIK_LAZY_FORWARD(kLib, GQuark, g_io_error_quark, (void), (), 0)
TAVIK_LAZY_FORWARD(kLib, guint, g_dbus_connection_add_filter,
                   (GDBusConnection * c, GDBusMessageFilterFunction f, gpointer d, GDestroyNotify n),
                   (c, f, d, n), 0)
TAVIK_LAZY_FORWARD(kLib, GVariant*, g_dbus_connection_call_sync,
                   (GDBusConnection * c, const gchar* bus, const gchar* path, const gchar* iface,
                    const gchar* method, GVariant* params, const GVariantType* reply, GDBusCallFlags flags,
                    gint timeout, GCancellable* cancel, GError** error),
                   (c, bus, path, iface, method, params, reply, flags, timeout, cancel, error), nullptr)
TAVIK_LAZY_FORWARD(kLib, gboolean, g_dbus_connection_close_sync,
                   (GDBusConnection * c, GCancellable* cancel, GError** error), (c, cancel, error), FALSE)
TAVIK_LAZY_FORWARD(kLib, GDBusConnection*, g_dbus_connection_new_for_address_sync,
                   (const gchar* address, GDBusConnectionFlags flags, GDBusAuthObserver* observer,
                    GCancellable* cancel, GError** error),
                   (address, flags, observer, cancel, error), nullptr)
TAVIK_LAZY_FORWARD(kLib, GDBusMessageType, g_dbus_message_get_message_type, (GDBusMessage * m), (m),
                   G_DBUS_MESSAGE_TYPE_INVALID)
// libsecret
TAVIK_LAZY_FORWARD(kLib, SecretCollection*, secret_collection_for_alias_sync,
                   (SecretService * s, const gchar* alias, SecretCollectionFlags flags, GCancellable* cancel,
                    GError** error),
                   (s, alias, flags, cancel, error), nullptr)
TAVIK_LAZY_FORWARD(kLib, gboolean, secret_collection_get_locked, (SecretCollection * c), (c), TRUE)
TAVIK_LAZY_FORWARD(kLib, gboolean, secret_item_get_locked, (SecretItem * i), (i), TRUE)
TAVIK_LAZY_FORWARD(kLib, SecretValue*, secret_item_get_secret, (SecretItem * i), (i), nullptr)
TAVIK_LAZY_FORWARD(kLib, SecretService*, secret_service_get_sync,
                   (SecretServiceFlags flags, GCancellable* cancel, GError** error), (flags, cancel, error),
                   nullptr)
TAVIK_LAZY_FORWARD(kLib, gint, secret_service_lock_sync,
                   (SecretService * s, GList* objects, GCancellable* cancel, GList** locked, GError** error),
                   (s, objects, cancel, locked, error), 0)
TAVIK_LAZY_FORWARD(kLib, GList*, secret_service_search_sync,
                   (SecretService * s, const SecretSchema* schema, GHashTable* attrs, SecretSearchFlags flags,
                    GCancellable* cancel, GError** error),
                   (s, schema, attrs, flags, cancel, error), nullptr)
TAVIK_LAZY_FORWARD(kLib, gboolean, secret_service_store_sync,
                   (SecretService * s, const SecretSchema* schema, GHashTable* attrs, const gchar* collection,
                    const gchar* label, SecretValue* value, GCancellable* cancel, GError** error),
                   (s, schema, attrs, collection, label, value, cancel, error), FALSE)
TAVIK_LAZY_FORWARD(kLib, const gchar*, secret_value_get, (SecretValue * v, gsize* n), (v, n), nullptr)
TAVIK_LAZY_FORWARD(kLib, SecretValue*, secret_value_new, (const gchar* s, gssize n, const gchar* type),
                   (s, n, type), nullptr)
TAVIK_LAZY_FORWARD_VOID(kLib, secret_value_unref, (gpointer v), (v))

// Variadic entry points, forwarded to their va_list forms.
extern "C" GVariant* g_variant_new(const gchar* format, ...) {
  using Fn = GVariant* (*)(const gchar*, const gchar**, va_list*);
  // g_variant_new is forwarded to g_variant_new_va, which takes the format, an end pointer and a
  // pointer to the argument list. The end pointer is null, so the whole format is taken as one
  // value.
  static Fn fn = reinterpret_cast<Fn>(tavik::sys::lazySymbol(kLib, "g_variant_new_va"));
  // Without the library, callers get a null GVariant and no arguments are read.
  if (fn == nullptr) return nullptr;
  va_list ap;
  va_start(ap, format);
  // The va form reads the caller's arguments through &ap, directly from this frame's list.
  GVariant* v = fn(format, nullptr, &ap);
  // The list ends only after the callee has returned, since it reads through the pointer until
  // then.
  va_end(ap);
  return v;
}

// g_variant_get is forwarded to g_variant_get_va in the same way: a null end pointer and a pointer
// to the list of out locations, which it writes into.
extern "C" void g_variant_get(GVariant* value, const gchar* format, ...) {
  using Fn = void (*)(GVariant*, const gchar*, const gchar**, va_list*);
  static Fn fn = reinterpret_cast<Fn>(tavik::sys::lazySymbol(kLib, "g_variant_get_va"));
  // Without the library, the out locations are left as the caller set them.
  if (fn == nullptr) return;
  va_list ap;
  va_start(ap, format);
  fn(value, format, nullptr, &ap);
  va_end(ap);
}

// secret_attributes_build is forwarded to secret_attributes_buildv. The arguments are name and
// value pairs ended by a null name, as attributesFor passes them: "domain", d, "username", u,
// nullptr.
extern "C" GHashTable* secret_attributes_build(const SecretSchema* schema, ...) {
  using Fn = GHashTable* (*)(const SecretSchema*, va_list);
  static Fn fn = reinterpret_cast<Fn>(tavik::sys::lazySymbol(kLib, "secret_attributes_buildv"));
  // openService fails before any attributes are built when the library cannot be opened, so
  // credential_store_posix.cpp does not reach this call then.
  if (fn == nullptr) return nullptr;
  va_list ap;
  va_start(ap, schema);
  // Unlike the GVariant pair above, buildv takes the list by value.
  GHashTable* t = fn(schema, ap);
  va_end(ap);
  return t;
}
