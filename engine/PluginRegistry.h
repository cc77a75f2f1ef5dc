#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace nolu::engine {

class PluginRegistrar;

// A plug-in that could not be made: its library is missing or broken.
class PluginUnavailableError : public std::runtime_error {
public:
    PluginUnavailableError(const QString &name, const QString &reason);
    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }

private:
    QString m_name;
    QString m_reason;
};

// Process-wide registry of native plug-ins. The host registers the real
// plug-ins under their registration names; tests register fakes. The app
// module reaches plug-ins only through here.
//
// A plug-in may be registered by a loader instead of an object: its name
// takes its place in the registration order at once, and the loader (which
// loads the plug-in's library and registers its object) runs on the first
// look-up of that name. A loader that fails leaves the plug-in unavailable:
// every look-up then yields null and loadError() tells why; it is not retried.
// Look-ups happen on the UI thread.
class PluginRegistry {
public:
    using Loader = std::function<void()>;

    static PluginRegistry &instance();

    void registerPlugin(const QString &name, QObject *plugin);
    void registerLoader(const QString &name, Loader loader);
    void unregisterPlugin(const QString &name);
    // Runs the name's pending loader first.
    QObject *plugin(const QString &name) const;
    // True when the name has an object now; never loads.
    bool isLoaded(const QString &name) const;
    // Why a registered plug-in is unavailable; empty when it is not (yet) known to be.
    QString loadError(const QString &name) const { return m_errors.value(name); }
    QStringList registrationOrder() const { return m_order; }
    void clear();

    template <typename T> T *get(const QString &name) const { return qobject_cast<T *>(plugin(name)); }

private:
    void runLoader(const QString &name) const;

    QHash<QString, QPointer<QObject>> m_plugins;
    mutable QHash<QString, Loader> m_loaders;
    mutable QHash<QString, QString> m_errors;
    QStringList m_order;
};

class Engine;

// Handed to a plug-in's registration entry point.
class PluginRegistrar {
public:
    PluginRegistrar(Engine *engine, QString name) : m_engine(engine), m_name(std::move(name)) {}
    Engine *engine() const { return m_engine; }
    const QString &name() const { return m_name; }
    // Registers the plug-in object under this registrar's name; the engine
    // takes ownership when the object has no parent.
    void addPlugin(QObject *plugin);

private:
    Engine *m_engine;
    QString m_name;
};

// The registration entry every plug-in library exports under its C name.
using PluginEntry = void (*)(PluginRegistrar *);

// Loads the library `file` (a path without the platform's prefix and suffix,
// as QLibrary takes it) and resolves `symbol`. Throws PluginUnavailableError
// naming `name` when the library or its entry cannot be found. The library
// stays loaded for the rest of the process.
PluginEntry loadPluginEntry(const QString &name, const QString &file, const char *symbol);

} // namespace nolu::engine

// Exports a plug-in library's registration entry under the C name the host
// resolves: nolu_register_<registration name>.
#define NOLU_PLUGIN_ENTRY(registrationName, function)                                                        \
    extern "C" Q_DECL_EXPORT void nolu_register_##registrationName(nolu::engine::PluginRegistrar *registrar) \
    {                                                                                                        \
        function(registrar);                                                                                 \
    }
