/*
 * Routes method calls between channel objects through one process-wide table keyed by channel
 * name. Setting a handler replaces the name's entry, and invoking looks it up. The table has no
 * lock, so calls belong on one thread.
 */
#include "engine/MethodChannel.h"

#include <QHash>
#include <memory>

namespace nolu::engine {

namespace {
struct Binding {
    const MethodChannel *owner = nullptr;
    std::shared_ptr<MethodChannel::Handler> handler;
};

QHash<QString, Binding> &handlers()
{
    static QHash<QString, Binding> table;
    return table;
}
} // namespace

MissingPluginException::MissingPluginException(const QString &method, const QString &channel)
    : std::runtime_error(QStringLiteral("No implementation found for method %1 on channel %2")
                             .arg(method, channel)
                             .toStdString()),
      m_method(method), m_channel(channel)
{
}

MethodChannel::MethodChannel(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

MethodChannel::~MethodChannel()
{
    setMethodCallHandler({});
}

void MethodChannel::setMethodCallHandler(Handler handler)
{
    auto &table = handlers();
    if (handler) {
        table.insert(m_name, Binding{this, std::make_shared<Handler>(std::move(handler))});
        return;
    }
    auto it = table.find(m_name);
    // Another channel of this name may have replaced the entry since; without the owner check,
    // destroying the older channel would drop the newer one's handler.
    if (it != table.end() && it->owner == this)
        table.erase(it);
}

QCoro::Task<QVariant> MethodChannel::invokeMethod(QString method, QVariant arguments)
{
    // Copies: the channel may go away while the call runs.
    const QString channel = m_name;
    const auto it = handlers().constFind(channel);
    if (it == handlers().cend())
        throw MissingPluginException(method, channel);
    // Shared ownership keeps the handler alive across the await, even if it is replaced or removed
    // meanwhile.
    const auto handler = it->handler;
    co_return co_await (*handler)(std::move(method), std::move(arguments));
}

} // namespace nolu::engine
