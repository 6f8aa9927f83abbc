// Credentials in the Secret Service (GNOME Keyring, KWallet, KeePassXC) through libsecret. Each
// credential is one item of our schema: the target name and the non-secret fields are attributes,
// the blob is the item's secret.
#include <libsecret/secret.h>

#include <memory>

#include "platform/credentials.h"

namespace porvik::platform {

namespace {

// These names are stored with each item and used to look it up, so changing one cuts off
// credentials saved earlier.
constexpr const char* kTarget = "target";
constexpr const char* kUserName = "user-name";
constexpr const char* kComment = "comment";
constexpr const char* kTargetAlias = "target-alias";

// SECRET_SCHEMA_NONE makes the schema's name part of every match, so an item of another schema
// with an equal target is not found. The null name ends the attribute list.
const SecretSchema kSchema = {"com.velmora.porvik.Credential",
                              SECRET_SCHEMA_NONE,
                              {
                                  {kTarget, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {kUserName, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {kComment, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {kTargetAlias, SECRET_SCHEMA_ATTRIBUTE_STRING},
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

// Like the deleters below, it needs no null test: unique_ptr does not call its deleter for a null
// pointer.
struct ErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct ObjectDeleter {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct TableDeleter {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueDeleter {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
// Frees the list and drops its reference to each item, so an item pointer taken from the list must
// not be used after the ItemsPtr is gone.
struct ItemsDeleter {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorDeleter>;
using ServicePtr = std::unique_ptr<SecretService, ObjectDeleter>;
using TablePtr = std::unique_ptr<GHashTable, TableDeleter>;
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;
using ItemsPtr = std::unique_ptr<GList, ItemsDeleter>;

// A bus or service that cannot be reached, a locked keyring or a dismissed unlock prompt means
// the storage is out of reach; anything else is a failure of the service itself.
std::string failure_text(const GError* error) {
  const std::string detail = error && error->message ? error->message : "unknown error";
  if (!error) return platform_failure_text(detail);
  // For example, a D-Bus error or SECRET_ERROR_IS_LOCKED gives the no-access text, while any other
  // code in the SECRET_ERROR domain gives the platform failure text.
  const bool out_of_reach = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                            (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED);
  return out_of_reach ? no_storage_access_text(detail) : platform_failure_text(detail);
}

// The error pointer is taken over whether or not the call succeeded, so it is freed on both paths.
// Success is judged by the service pointer.
[[nodiscard]] std::expected<ServicePtr, std::string> connect() {
  GError* raw = nullptr;
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
  ErrorPtr error(raw);
  if (!service) return std::unexpected(failure_text(error.get()));
  return service;
}

// The table borrows the characters of `target`, so callers keep a named std::string alive for as
// long as the table. That string also supplies the terminating null that a string_view lacks.
TablePtr target_attributes(const std::string& target) {
  // Keys and values are not copied: the strings outlive every call the table is passed to.
  TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>(kTarget), const_cast<char*>(target.c_str()));
  return table;
}

// Matches on the target alone, so an item is found whatever its user name, comment or alias.
// SECRET_SEARCH_ALL is added because the search otherwise stops at one match, which would hide
// duplicates from write and remove.
[[nodiscard]] std::expected<ItemsPtr, std::string> find_items(SecretService* service,
                                                              const std::string& target,
                                                              SecretSearchFlags flags) {
  GError* raw = nullptr;
  TablePtr attributes = target_attributes(target);
  GList* items =
      secret_service_search_sync(service, &kSchema, attributes.get(),
                                 static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | flags), nullptr, &raw);
  ErrorPtr error(raw);
  // A null list is also how libsecret says that nothing matched, so only the error tells failure
  // from an empty result.
  if (error) return std::unexpected(failure_text(error.get()));
  return ItemsPtr(items);
}

// An attribute the item lacks reads as an empty string, the same as one stored empty.
std::string attribute(GHashTable* attributes, const char* name) {
  const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  return value ? value : "";
}

// Keeps no state between calls: each operation connects, searches by target and then works on the
// items found. Where several match, read and write take the first.
class SecretServiceStore final : public CredentialStore {
 public:
  // Unlocks and loads the secrets during the search, which may prompt the user. The secret must be
  // loaded there because secret_item_get_secret only hands out what the item already holds.
  std::expected<std::optional<Credential>, std::string> read(std::string_view target_view) override {
    const std::string target(target_view);
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto items =
        find_items(service->get(), target,
                   static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
    if (!items) return std::unexpected(items.error());
    // Nothing stored is a success with an empty optional, distinct from the error answered when
    // the keyring cannot be reached.
    if (!*items) return std::optional<Credential>();

    auto* item = static_cast<SecretItem*>((*items)->data);
    ValuePtr secret(secret_item_get_secret(item));
    // The item was found but its secret was not loaded, so this is an error and not a missing
    // credential.
    if (!secret)
      return std::unexpected(no_storage_access_text("the keyring holding the credential is locked"));
    Credential credential;
    TablePtr attributes(secret_item_get_attributes(item));
    credential.user_name = attribute(attributes.get(), kUserName);
    credential.comment = attribute(attributes.get(), kComment);
    credential.target_alias = attribute(attributes.get(), kTargetAlias);
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(secret.get(), &length));
    // The blob is binary, so its end comes from `length` and not from a null byte. The bytes are
    // copied before `secret` releases them.
    credential.blob.assign(bytes, bytes + length);
    return credential;
  }

  std::expected<void, std::string> write(std::string_view target_view,
                                         const Credential& credential) override {
    // Checked before connecting, so an oversized blob causes no unlock prompt and leaves the
    // stored credential as it was.
    if (credential.blob.size() > kMaxCredentialBlobBytes) return std::unexpected(blob_too_long_text());
    const std::string target(target_view);
    auto service = connect();
    if (!service) return std::unexpected(service.error());
    auto items = find_items(service->get(), target, SECRET_SEARCH_UNLOCK);
    if (!items) return std::unexpected(items.error());

    TablePtr attributes = target_attributes(target);
    // The table borrows these strings from `credential`, which the caller's reference keeps alive
    // through the store calls below.
    g_hash_table_insert(attributes.get(), const_cast<char*>(kUserName),
                        const_cast<char*>(credential.user_name.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>(kComment),
                        const_cast<char*>(credential.comment.c_str()));
    g_hash_table_insert(attributes.get(), const_cast<char*>(kTargetAlias),
                        const_cast<char*>(credential.target_alias.c_str()));
    // libsecret keeps the secret in its own wiped memory.
    ValuePtr value(secret_value_new(reinterpret_cast<const gchar*>(credential.blob.data()),
                                    static_cast<gssize>(credential.blob.size()), "application/octet-stream"));

    GError* raw = nullptr;
    // No item yet: one is created in the default collection, with the target also serving as its
    // label.
    if (!*items) {
      secret_password_storev_binary_sync(&kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT,
                                         target.c_str(), value.get(), nullptr, &raw);
      ErrorPtr error(raw);
      if (error) return std::unexpected(failure_text(error.get()));
      return {};
    }
    // Overwrite in place, so the credential never disappears between two steps.
    auto* item = static_cast<SecretItem*>((*items)->data);
    // The attributes are set only once the secret has been, so `raw` receives at most one error.
    if (!secret_item_set_secret_sync(item, value.get(), nullptr, &raw) ||
        !secret_item_set_attributes_sync(item, &kSchema, attributes.get(), nullptr, &raw)) {
      ErrorPtr error(raw);
      return std::unexpected(failure_text(error.get()));
    }
    // One credential per target: drop any stray duplicates.
    for (GList* extra = (*items)->next; extra; extra = extra->next) {
      // Errors are ignored here, since the credential is already written in the first item. A
      // duplicate that stays is found again by the next write.
      secret_item_delete_sync(static_cast<SecretItem*>(extra->data), nullptr, nullptr);
    }
    return {};
  }

  // Unlike read and write, the search does not ask for an unlock. False covers both nothing
  // removed and a service that could not be reached or searched.
  bool remove(std::string_view target_view) override {
    const std::string target(target_view);
    auto service = connect();
    if (!service) return false;
    auto items = find_items(service->get(), target, SECRET_SEARCH_NONE);
    if (!items) return false;
    bool removed = false;
    for (GList* it = items->get(); it; it = it->next) {
      // The delete call stands left of `||` so that it runs for every item. If the first of two
      // goes and the second fails, false || true still answers true.
      removed = secret_item_delete_sync(static_cast<SecretItem*>(it->data), nullptr, nullptr) || removed;
    }
    return removed;
  }
};

}  // namespace

// The store is built on the first call, and every caller shares that one object.
CredentialStore& system_credential_store() {
  static SecretServiceStore store;
  return store;
}

}  // namespace porvik::platform
