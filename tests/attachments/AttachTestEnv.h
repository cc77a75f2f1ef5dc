#pragma once

// A chat against the fake service with the attachment flow's collaborators
// replaced: a scripted file dialog, camera, camera application and video probe,
// and a folder of files to pick.

#include "chat_state/ChatTestEnv.h"

#include "core/media/FakeImagePicker.h"
#include "core/ui/SnackBarHost.h"
#include "engine/PluginRegistry.h"
#include "features/chat/ui/attachments/MediaProbe.h"
#include "features/chat/state/ChatProviderFamily.h"
#include "features/chat/state/ChatSession.h"
#include "support/fakes/FakeFileSelector.h"
#include "support/fakes/FakeUrlLauncher.h"

#include <QImage>
#include <QTemporaryDir>

#include <stdexcept>

namespace nolu::test {

class FakeMediaProbe : public MediaProbe {
public:
    QCoro::Task<qint64> durationMs(QString path) override
    {
        probed << path;
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        co_return qint64(duration);
    }
    qint64 duration = 10000;
    QString failure;
    QStringList probed;
};

struct AttachEnv : ChatEnv {
    QTemporaryDir files;
    FakeFileSelector selector;
    FakeUrlLauncher launcher;
    FakeImagePicker *camera = nullptr;
    FakeMediaProbe *probe = nullptr;
    ChatProviderFamily family{[this](const QString &id) { return client->chat(id, asha.id); }};
    ChatSession session{family};

    AttachEnv()
    {
        launcher.result = false; // no camera app unless a test names one
        auto picker = std::make_unique<FakeImagePicker>();
        camera = picker.get();
        Container::instance().override<ImagePicker>(std::move(picker));
        auto fakeProbe = std::make_unique<FakeMediaProbe>();
        probe = fakeProbe.get();
        Container::instance().override<MediaProbe>(std::move(fakeProbe));
        auto &registry = engine::PluginRegistry::instance();
        registry.registerPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName), &selector);
        registry.registerPlugin(QLatin1String(engine::UrlLauncherPlugin::kRegistrationName), &launcher);
        session.setConversationId(chatId);
        async::waitFor(session.notifier()->loadMessages());
        snackBarHostProvider().hideCurrent();
    }
    ~AttachEnv()
    {
        auto &registry = engine::PluginRegistry::instance();
        registry.unregisterPlugin(QLatin1String(engine::FileSelectorPlugin::kRegistrationName));
        registry.unregisterPlugin(QLatin1String(engine::UrlLauncherPlugin::kRegistrationName));
    }

    // A file of `bytes` bytes (sparse: sizes up to the limit cost nothing).
    QString file(const QString &name, qint64 bytes = 2048)
    {
        const QString path = files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(bytes))
            qFatal("cannot make the test file");
        return path;
    }
    QString picture(const QString &name)
    {
        const QString path = files.filePath(name);
        QImage image(64, 48, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        if (!image.save(path))
            qFatal("cannot write the test picture");
        return path;
    }

    QList<LoggedRequest> sends() const { return fake.requests("POST", QStringLiteral("/messages")); }
};

} // namespace nolu::test
