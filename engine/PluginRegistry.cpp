#include "engine/PluginRegistry.h"
#include "engine/Engine.h"

namespace nolu::engine {

PluginRegistry &PluginRegistry::instance()
{
    static PluginRegistry registry;
    return registry;
}

void PluginRegistry::registerPlugin(const QString &name, QObject *plugin)
{
    if (!m_plugins.contains(name))
        m_order.append(name);
    m_plugins.insert(name, plugin);
}

void PluginRegistry::unregisterPlugin(const QString &name)
{
    m_plugins.remove(name);
    m_order.removeAll(name);
}

QObject *PluginRegistry::plugin(const QString &name) const
{
    return m_plugins.value(name).data();
}

void PluginRegistry::clear()
{
    m_plugins.clear();
    m_order.clear();
}

void PluginRegistrar::addPlugin(QObject *plugin)
{
    if (!plugin->parent() && m_engine)
        plugin->setParent(m_engine);
    PluginRegistry::instance().registerPlugin(m_name, plugin);
}

} // namespace nolu::engine
