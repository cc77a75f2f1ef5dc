#pragma once

// Receives content shared into the application over the share channel,
// holds it until the home screen is ready, then opens the recipient sheet.
// A host without a handler for the channel never delivers anything.

#include "core/services/placeholders/ShellServices.h"
#include "core/services/share/SharedContent.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>

#include <functional>
#include <memory>
#include <optional>

namespace nolu::engine {
class MethodChannel;
}

namespace nolu {

class ShareService : public QObject, public SharePort {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static inline const QString kChannel = QStringLiteral("com.brisvane.messenger/share");
    static constexpr int kDefaultOpenDelayMs = 600;

    // Opens the sheet over `context` and completes when it closes.
    using PickerOpener = std::function<QCoro::Task<>(QQuickItem *context, SharedContent content)>;

    static ShareService &instance();
    static ShareService *create(QQmlEngine *, QJSEngine *);

    // An empty opener opens the recipient sheet.
    explicit ShareService(PickerOpener opener, QObject *parent = nullptr);
    ~ShareService() override;

    // After the shell's first frame: keeps the navigator, asks for content
    // shared at launch and listens on the channel.
    QCoro::Task<> init(RootNavigator &navigator) override;
    // The same with any source of the navigator's top page.
    void init(std::function<QQuickItem *()> currentContext);

    // The home screen is shown: held content opens after the delay when that
    // screen is still shown then.
    Q_INVOKABLE void onAppReady(QQuickItem *context);

    void handleSharedContent(const SharedContent &content);
    QCoro::Task<> showSharePicker(QQuickItem *context, SharedContent content);

    std::optional<SharedContent> heldContent() const { return m_held; }
    bool appReady() const { return m_appReady; }
    bool initialized() const { return static_cast<bool>(m_currentContext); }
    void setOpenDelayMs(int ms) { m_openDelayMs = ms; }

    // Opens the recipient sheet in the context's window.
    static QCoro::Task<> openRecipientSheet(QQuickItem *context, SharedContent content);

private:
    QCoro::Task<> checkInitialShare();

    PickerOpener m_opener;
    std::unique_ptr<engine::MethodChannel> m_channel;
    std::function<QQuickItem *()> m_currentContext;
    std::optional<SharedContent> m_held;
    bool m_appReady = false;
    int m_openDelayMs = kDefaultOpenDelayMs;
};

} // namespace nolu
