/*
 * Keeps plug-ins by name and loads them on demand. A look-up that finds no live object runs the
 * name's pending loader, which can use loadPluginEntry and hand the entry a PluginRegistrar;
 * addPlugin then puts the object in the registry, where the look-up reads it again. A name moves
 * between three tables, for objects, loaders and errors, and keeps one place in the order list.
 */
#include "engine/PluginRegistry.h"
#include "engine/Engine.h"

#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPlugins, "nolu.plugins")

namespace nolu::engine {

PluginUnavailableError::PluginUnavailableError(const QString &name, const QString &reason)
    : std::runtime_error(QStringLiteral("the %1 service is unavailable: %2").arg(name, reason).toStdString()),
      m_name(name), m_reason(reason)
{
}

PluginRegistry &PluginRegistry::instance()
{
    static PluginRegistry registry;
    return registry;
}

void PluginRegistry::registerPlugin(const QString &name, QObject *plugin)
{
    // Registering A, B and then A again leaves the order A, B.
    if (!m_order.contains(name))
        m_order.append(name);
    m_loaders.remove(name);
    m_errors.remove(name);
    m_plugins.insert(name, plugin);
}

void PluginRegistry::registerLoader(const QString &name, Loader loader)
{
    if (!m_order.contains(name))
        m_order.append(name);
    // Drops an earlier object too, so that the next look-up runs the new loader; the object itself
    // is not deleted.
    m_plugins.remove(name);
    m_errors.remove(name);
    m_loaders.insert(name, std::move(loader));
}

void PluginRegistry::unregisterPlugin(const QString &name)
{
    m_plugins.remove(name);
    m_loaders.remove(name);
    m_errors.remove(name);
    m_order.removeAll(name);
}

QObject *PluginRegistry::plugin(const QString &name) const
{
    // The table holds QPointers, so an object deleted elsewhere reads as null here instead of
    // dangling.
    if (QObject *p = m_plugins.value(name).data())
        return p;
    if (m_loaders.contains(name))
        runLoader(name);
    return m_plugins.value(name).data();
}

bool PluginRegistry::isLoaded(const QString &name) const
{
    return m_plugins.value(name).data() != nullptr;
}

void PluginRegistry::runLoader(const QString &name) const
{
    // Taken out first: a loader runs once, and one that looks itself up
    // while it loads does not run again.
    const Loader loader = m_loaders.take(name);
    QString error;
    try {
        if (loader)
            loader();
    } catch (const PluginUnavailableError &e) {
        error = e.reason();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // A loader that returns without an exception still counts as failed if no live object stands
    // under the name.
    if (error.isEmpty() && !m_plugins.value(name))
        error = QStringLiteral("its library registered nothing");
    if (error.isEmpty())
        return;
    m_errors.insert(name, error);
    qCWarning(lcPlugins).noquote() << QStringLiteral("the %1 service is unavailable: %2").arg(name, error);
}

void PluginRegistry::clear()
{
    m_plugins.clear();
    m_loaders.clear();
    m_errors.clear();
    m_order.clear();
}

void PluginRegistrar::addPlugin(QObject *plugin)
{
    // An object that already has a parent keeps it; the registry itself owns no plug-in.
    if (!plugin->parent() && m_engine)
        plugin->setParent(m_engine);
    PluginRegistry::instance().registerPlugin(m_name, plugin);
}

PluginEntry loadPluginEntry(const QString &name, const QString &file, const char *symbol)
{
    // Never unloaded: the plug-in's objects live until the process ends.
    auto *library = new QLibrary(file);
    if (!library->load()) {
        const QString why = library->errorString();
        delete library;
        throw PluginUnavailableError(name, why);
    }
    auto entry = reinterpret_cast<PluginEntry>(library->resolve(symbol));
    if (!entry)
        throw PluginUnavailableError(name, QStringLiteral("%1 has no entry %2")
                                               .arg(library->fileName(), QString::fromLatin1(symbol)));
    return entry;
}

} // namespace nolu::engine
