/*
 * Takes shared content from two sides, the answer to getInitialShare and later onShareReceived
 * calls, and brings both to handleSharedContent(). That opens the picker at once when a page
 * exists and the home screen has reported ready; otherwise one item waits in m_held until
 * onAppReady(), which opens it after a delay. init() has to run before anything can arrive from
 * the channel. The picker is m_opener, by default openRecipientSheet(), whose task ends when the
 * sheet is destroyed.
 */
#include "core/services/share/ShareService.h"

#include "core/async/Async.h"
#include "core/router/RootNavigator.h"
#include "engine/MethodChannel.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QTimer>

#include <qcorosignal.h>

Q_LOGGING_CATEGORY(lcShare, "nolu.share")

namespace nolu {

namespace {
// Outlives the sheet, so the wait for its end does not hang on the object
// that goes away.
class SheetEnd : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void ended();
};
} // namespace

ShareService &ShareService::instance()
{
    // Never deleted, so it stays valid through static destruction at exit.
    static ShareService *service = new ShareService(PickerOpener{});
    return *service;
}

ShareService *ShareService::create(QQmlEngine *, QJSEngine *)
{
    auto *service = &instance();
    // Keeps the QML engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

ShareService::ShareService(PickerOpener opener, QObject *parent)
    : QObject(parent), m_opener(opener ? std::move(opener) : PickerOpener(&ShareService::openRecipientSheet)),
      m_channel(std::make_unique<engine::MethodChannel>(kChannel))
{
}

// Defined here, where MethodChannel is complete, as unique_ptr needs to delete it.
ShareService::~ShareService() = default;

QCoro::Task<> ShareService::init(RootNavigator &navigator)
{
    QPointer<RootNavigator> nav(&navigator);
    // The page is looked up for each share; a navigator already destroyed gives null, which leaves
    // the content held.
    init([nav]() -> QQuickItem * { return nav ? nav->currentPage() : nullptr; });
    co_return;
}

void ShareService::init(std::function<QQuickItem *()> currentContext)
{
    m_currentContext = std::move(currentContext);
    // Asked before the handler is set, so the request reaches the host's
    // handler rather than this one.
    async::spawn(checkInitialShare(), "ShareService.initialShare");
    QPointer<ShareService> self(this);
    m_channel->setMethodCallHandler([self](QString method, QVariant arguments) -> QCoro::Task<QVariant> {
        if (self && method == QLatin1String("onShareReceived") && arguments.typeId() == QMetaType::QVariantMap)
            self->handleSharedContent(SharedContent::fromMap(arguments.toMap()));
        co_return QVariant();
    });
}

QCoro::Task<> ShareService::checkInitialShare()
{
    QPointer<ShareService> self(this);
    try {
        const QVariant answer = co_await m_channel->invokeMethod(QStringLiteral("getInitialShare"));
        if (self && answer.typeId() == QMetaType::QVariantMap)
            self->handleSharedContent(SharedContent::fromMap(answer.toMap()));
    } catch (const std::exception &e) {
        qCDebug(lcShare) << "no content shared at launch:" << e.what();
    }
}

void ShareService::handleSharedContent(const SharedContent &content)
{
    // Holds one item: newer content replaces what was waiting.
    m_held = content;
    QQuickItem *context = m_currentContext ? m_currentContext() : nullptr;
    if (context && m_appReady) {
        m_held.reset();
        async::spawn(showSharePicker(context, content), "ShareService.picker");
    }
}

void ShareService::onAppReady(QQuickItem *context)
{
    m_appReady = true;
    if (!m_held)
        return;
    // Emptied before the delay, so a second onAppReady() meanwhile does not open the same content
    // twice.
    const SharedContent content = *std::exchange(m_held, std::nullopt);
    QPointer<QQuickItem> home(context);
    QTimer::singleShot(m_openDelayMs, this, [this, home, content] {
        // Checked again after the delay, as the page may be gone or hidden by then. Content that
        // arrived and was held meanwhile is newer and is kept over this one.
        if (home && home->isVisible()) {
            async::spawn(showSharePicker(home, content), "ShareService.picker");
        } else if (!m_held) {
            m_held = content; // for the next time the home screen is ready
        }
    });
}

QCoro::Task<> ShareService::showSharePicker(QQuickItem *context, SharedContent content)
{
    // The copy lives in the coroutine frame, so the callable survives the await even if the
    // service is destroyed.
    auto opener = m_opener;
    co_await opener(context, std::move(content));
}

QCoro::Task<> ShareService::openRecipientSheet(QQuickItem *context, SharedContent content)
{
    QQuickWindow *window = context ? context->window() : nullptr;
    QQmlEngine *engine = context ? qmlEngine(context) : nullptr;
    if (!window || !engine) {
        qCWarning(lcShare) << "no window to show the recipient sheet in";
        co_return;
    }
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/Nolu/App/features/share/widgets/ShareRecipientSheet.qml")));
    QObject *made = component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject *>(window->contentItem())},
         {QStringLiteral("content"), content.toMap()}});
    if (!made) {
        qCWarning(lcShare) << component.errorString();
        co_return;
    }
    // A popup of the window's overlay; it removes itself when it has closed.
    made->setParent(window->contentItem());
    // Lets QML call destroy() on it; the parent set above keeps it from being garbage collected.
    QQmlEngine::setObjectOwnership(made, QQmlEngine::JavaScriptOwnership);
    SheetEnd end;
    // Connected before open, so an early destruction is not missed.
    QObject::connect(made, &QObject::destroyed, &end, &SheetEnd::ended);
    QMetaObject::invokeMethod(made, "open");
    co_await qCoro(&end, &SheetEnd::ended);
}

} // namespace nolu

#include "ShareService.moc"
