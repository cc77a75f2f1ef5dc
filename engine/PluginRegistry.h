#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace nolu::engine {

// Process-wide registry of native plug-ins. The host registers the real
// plug-ins under their registration names; tests register fakes. The app
// module reaches plug-ins only through here.
class PluginRegistry {
public:
    static PluginRegistry &instance();

    void registerPlugin(const QString &name, QObject *plugin);
    void unregisterPlugin(const QString &name);
    QObject *plugin(const QString &name) const;
    QStringList registrationOrder() const { return m_order; }
    void clear();

    template <typename T> T *get(const QString &name) const { return qobject_cast<T *>(plugin(name)); }

private:
    QHash<QString, QPointer<QObject>> m_plugins;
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

} // namespace nolu::engine
