#ifndef _WIN32
// libsecret first: its GLib headers use names that Qt's keywords replace.
#include <libsecret/secret.h>

#include "core/platform/SecretServiceKeyring.h"

#include "BuildInfo.h"

#include <QDir>
#include <QFileInfo>

namespace nolu {

namespace {

const SecretSchema *schema()
{
    static const SecretSchema s = {
        SecretServiceKeyring::kSchemaName,
        SECRET_SCHEMA_NONE,
        {
            {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SecretSchemaAttributeType(0)},
        },
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &s;
}

QString takeError(GError *&error)
{
    if (!error)
        return QStringLiteral("unknown error");
    const QString text = QString::fromUtf8(error->message);
    g_error_free(error);
    error = nullptr;
    return text;
}

// Without a session bus GLib would try to start one through X11: never from here.
bool sessionBusConfigured()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

struct Attributes {
    GHashTable *table;
    explicit Attributes(const QByteArray &application)
        : table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table, const_cast<char *>("application"), const_cast<char *>(application.constData()));
        g_hash_table_insert(table, const_cast<char *>("purpose"), const_cast<char *>(SecretServiceKeyring::kPurpose));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes &) = delete;
    Attributes &operator=(const Attributes &) = delete;
};

// A fresh connection to the service each time, so one that went away is noticed.
SecretService *openService(KeyVaultAnswer &answer)
{
    if (!sessionBusConfigured()) {
        answer = {KeyVaultAnswer::Status::Unavailable, {}, QStringLiteral("no session bus")};
        return nullptr;
    }
    GError *error = nullptr;
    SecretService *service = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                      nullptr, &error);
    if (!service)
        answer = {KeyVaultAnswer::Status::Unavailable, {}, takeError(error)};
    return service;
}

struct Search {
    GList *items = nullptr;
    ~Search() { g_list_free_full(items, g_object_unref); }
};

} // namespace

SecretServiceKeyring::SecretServiceKeyring(QString applicationName)
    : m_application((applicationName.isEmpty() ? QString::fromUtf8(build::kProductName) : applicationName).toUtf8())
{
}

QString SecretServiceKeyring::describe() const
{
    return QStringLiteral("the Secret Service");
}

KeyVaultAnswer SecretServiceKeyring::lookup()
{
    KeyVaultAnswer answer;
    SecretService *service = openService(answer);
    if (!service)
        return answer;
    Attributes attributes(m_application);
    GError *error = nullptr;
    Search search;
    // No SECRET_SEARCH_UNLOCK: a locked item is reported, never prompted for.
    search.items = secret_service_search_sync(
        service, schema(), attributes.table,
        SecretSearchFlags(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
    if (error) {
        answer = {KeyVaultAnswer::Status::Failed, {}, takeError(error)};
    } else if (!search.items) {
        answer = {KeyVaultAnswer::Status::Missing, {}, {}};
    } else {
        answer = {KeyVaultAnswer::Status::Locked, {}, QStringLiteral("the key's collection is locked")};
        for (GList *it = search.items; it; it = it->next) {
            auto *item = SECRET_ITEM(it->data);
            if (secret_item_get_locked(item))
                continue;
            SecretValue *value = secret_item_get_secret(item);
            if (!value)
                continue;
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            answer = {KeyVaultAnswer::Status::Found,
                      QByteArray::fromBase64(QByteArray(bytes, qsizetype(length))),
                      {}};
            secret_value_unref(value);
            break;
        }
    }
    g_object_unref(service);
    return answer;
}

KeyVaultAnswer SecretServiceKeyring::store(const QByteArray &key)
{
    KeyVaultAnswer answer;
    SecretService *service = openService(answer);
    if (!service)
        return answer;
    GError *error = nullptr;
    SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    if (!collection) {
        answer = {KeyVaultAnswer::Status::Failed, {}, error ? takeError(error) : QStringLiteral("no default collection")};
    } else if (secret_collection_get_locked(collection)) {
        answer = {KeyVaultAnswer::Status::Locked, {}, QStringLiteral("the default collection is locked")};
    } else {
        Attributes attributes(m_application);
        const QByteArray text = key.toBase64();
        SecretValue *value = secret_value_new(text.constData(), text.size(), "text/plain");
        const QByteArray label = m_application + " secret store key";
        SecretItem *item = secret_item_create_sync(collection, schema(), attributes.table, label.constData(), value,
                                                   SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
        secret_value_unref(value);
        if (item) {
            g_object_unref(item);
            answer = {KeyVaultAnswer::Status::Found, key, {}};
        } else {
            answer = {KeyVaultAnswer::Status::Failed, {}, takeError(error)};
        }
    }
    if (collection)
        g_object_unref(collection);
    g_object_unref(service);
    return answer;
}

bool SecretServiceKeyring::clear()
{
    KeyVaultAnswer answer;
    SecretService *service = openService(answer);
    if (!service)
        return false;
    Attributes attributes(m_application);
    GError *error = nullptr;
    Search search;
    search.items = secret_service_search_sync(service, schema(), attributes.table, SECRET_SEARCH_ALL, nullptr, &error);
    bool ok = !error;
    if (error)
        takeError(error);
    for (GList *it = search.items; ok && it; it = it->next) {
        if (!secret_item_delete_sync(SECRET_ITEM(it->data), nullptr, &error)) {
            takeError(error);
            ok = false;
        }
    }
    g_object_unref(service);
    return ok;
}

} // namespace nolu
#endif
