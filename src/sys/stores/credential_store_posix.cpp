// The credential store of Linux desktops: the Secret Service over the D-Bus
// session bus, through libsecret opened on first use (sys/stores/lazy_secret_posix.cpp).

#include "sys/stores/credential_store.hpp"

#include "sys/files/file_status.hpp"
#include "sys/stores/lazy_library.hpp"
#include "sys/stores/lazy_secret_internal.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include <fmt/core.h>
#include <libsecret/secret.h>

namespace tavik::sys {
namespace {

// The schema of a key's entries: its name and the two attributes.
struct Schema {
  explicit Schema(std::string_view name) : name(name) {
    schema = {this->name.c_str(),
              SECRET_SCHEMA_NONE,
              {
                  {"domain", SECRET_SCHEMA_ATTRIBUTE_STRING},
                  {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
              },
              0,
              nullptr,
              nullptr,
              nullptr,
              nullptr,
              nullptr,
              nullptr,
              nullptr};
  }
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;
  std::string name;
  SecretSchema schema{};
};

// Without a session bus address GLib would try to autolaunch a bus through
// X11; a missing bus is simply an unavailable store.
bool sessionBusConfigured() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (addr != nullptr && *addr != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  std::string socket = std::string(runtime) + "/bus";
  auto status = fileStatus(socket);
  return status && status->type == FileType::kSocket;
}

// Cancels the store call when the time is up; the sync libsecret call then
// returns G_IO_ERROR_CANCELLED.
struct Deadline {
  explicit Deadline(std::chrono::milliseconds limit) : cancellable(g_cancellable_new()) {
    timer = std::thread([this, limit] {
      std::unique_lock lock(mutex);
      if (!cv.wait_for(lock, limit, [this] { return done; })) {
        expired = true;
        g_cancellable_cancel(cancellable);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    cv.notify_all();
    timer.join();
    g_object_unref(cancellable);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool hasExpired() const {
    std::lock_guard lock(mutex);
    return expired;
  }

  GCancellable* cancellable;
  mutable std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool expired = false;
  std::thread timer;
};

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Errors that mean "nobody answered" rather than "the store said no".
bool meansUnreachable(const GError* e) {
  if (e->domain == G_DBUS_ERROR) {
    // A service without any keyring to store into (no default collection,
    // and no display to create one on) cannot keep a password either.
    if ((e->code == G_DBUS_ERROR_UNKNOWN_OBJECT || e->code == G_DBUS_ERROR_UNKNOWN_METHOD) &&
        e->message != nullptr &&
        std::string_view(e->message).find("Object does not exist") != std::string_view::npos) {
      return true;
    }
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_NO_NETWORK:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        return true;
      default:
        return false;
    }
  }
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_CANCELLED:
      case G_IO_ERROR_TIMED_OUT:
      case G_IO_ERROR_CLOSED:
      case G_IO_ERROR_NOT_FOUND:
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_BROKEN_PIPE:
        return true;
      default:
        return false;
    }
  }
  return false;
}

Error unavailable(const std::string& why) {
  return makeError("credential store unavailable: " + why, ErrorKind::kCredentialStoreUnavailable);
}

Error fromGError(const GError* e, const Deadline& deadline, std::chrono::seconds limit) {
  if (deadline.hasExpired()) {
    return unavailable(fmt::format("no answer within {} seconds", limit.count()));
  }
  std::string text = e->message != nullptr ? e->message : "unknown error";
  if (meansUnreachable(e)) return unavailable(text);
  return makeError("credential store: " + text);
}

// The default Secret Service with an open transfer session.
Result<SecretService*> openService(Deadline& deadline, std::chrono::seconds limit) {
  if (!sessionBusConfigured()) return fail(unavailable("no D-Bus session bus"));
  if (openLazyLibrary(kSecretLibrary) == nullptr) {
    return fail(unavailable(lazyLibraryError(kSecretLibrary)));
  }
  GError* raw = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, deadline.cancellable, &raw);
  ErrorPtr err(raw);
  if (service == nullptr) {
    if (deadline.hasExpired()) return fail(fromGError(err.get(), deadline, limit));
    // Whatever keeps us from the service, the store cannot be reached.
    return fail(unavailable(err ? err->message : "no Secret Service"));
  }
  return service;
}

// The attributes of a pair, or null when a text is not UTF-8 (the store's
// attributes are UTF-8 strings; libsecret would only log a warning).
GHashTable* attributesFor(const Schema& schema, const std::string& domain, const std::string& username) {
  if (!g_utf8_validate(domain.data(), static_cast<gssize>(domain.size()), nullptr) ||
      !g_utf8_validate(username.data(), static_cast<gssize>(username.size()), nullptr)) {
    return nullptr;
  }
  return secret_attributes_build(&schema.schema, "domain", domain.c_str(), "username", username.c_str(),
                                 nullptr);
}

}  // namespace

Status storeCredential(const CredentialKey& key, std::string_view label, std::string_view secret,
                       std::chrono::seconds limit) {
  Deadline deadline(limit);
  auto service = openService(deadline, limit);
  if (!service) return fail(service.error());

  const Schema schema(key.schema);
  std::string d(key.domain), u(key.username), p(secret), l(label);
  GHashTable* attrs = attributesFor(schema, d, u);
  if (attrs == nullptr) {
    g_object_unref(*service);
    return fail("credential store: the domain and user name must be UTF-8 text");
  }
  SecretValue* value = secret_value_new(p.data(), static_cast<gssize>(p.size()), "text/plain");
  GError* raw = nullptr;
  gboolean ok = secret_service_store_sync(*service, &schema.schema, attrs, SECRET_COLLECTION_DEFAULT,
                                          l.c_str(), value, deadline.cancellable, &raw);
  ErrorPtr err(raw);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  g_object_unref(*service);
  if (!ok) return fail(fromGError(err.get(), deadline, limit));
  return {};
}

Result<std::optional<std::string>> lookUpCredential(const CredentialKey& key, std::chrono::seconds limit) {
  Deadline deadline(limit);
  auto service = openService(deadline, limit);
  if (!service) return fail(service.error());

  const Schema schema(key.schema);
  std::string d(key.domain), u(key.username);
  GHashTable* attrs = attributesFor(schema, d, u);
  if (attrs == nullptr) {
    g_object_unref(*service);
    return std::optional<std::string>();  // nothing can be stored under such a pair
  }
  // No SECRET_SEARCH_UNLOCK: a locked keyring yields items without secrets
  // (never a prompt), which reads as "nothing found".
  GError* raw = nullptr;
  GList* items = secret_service_search_sync(
      *service, &schema.schema, attrs,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), deadline.cancellable,
      &raw);
  ErrorPtr err(raw);
  g_hash_table_unref(attrs);
  g_object_unref(*service);
  if (err) {
    g_list_free_full(items, g_object_unref);
    return fail(fromGError(err.get(), deadline, limit));
  }
  std::optional<std::string> found;
  for (GList* l = items; l != nullptr && !found; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    if (secret_item_get_locked(item)) continue;
    SecretValue* value = secret_item_get_secret(item);
    if (value == nullptr) continue;
    gsize size = 0;
    const gchar* bytes = secret_value_get(value, &size);
    found = std::string(bytes, size);
    secret_value_unref(value);
  }
  g_list_free_full(items, g_object_unref);
  return found;
}

}  // namespace tavik::sys
