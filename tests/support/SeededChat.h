#pragma once

// A long chat of asha's and ben's for tests that scroll it through the real
// app module and shell: its messages on the fake service, the newest of them
// in the local cache as an earlier run left it (written by the chat-open
// benchmark's preparer, NOLU_CACHE_PREPARE), and the wheel over the list.

#include "support/ShellInput.h"
#include "support/TwoClientChat.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QWheelEvent>

namespace nolu::test {

inline const char *kChatRows = "RootNavigator.currentPage.controller.rows";
inline const char *kChatSession = "RootNavigator.currentPage.controller.session";

// One notch of the wheel, upwards, over `item`'s middle.
inline void wheelUp(QQuickWindow *window, QQuickItem *item)
{
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QWheelEvent e(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // The view reads the wheel's speed from the events' times, as a real wheel gives them.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    e.setTimestamp(ulong(clock.elapsed() + 1000));
    QGuiApplication::sendEvent(window, &e);
}

// `total` messages in the chat on the fake service, the newest `cached` of
// them in the local cache as an earlier run left it; signs asha in from that
// stored session. The ids, oldest first; empty where the cache failed.
inline QStringList seedChat(TwoClientChat &chat, QTemporaryDir &dir, int kMessages, int kCached)
{
    const QString prepare = qEnvironmentVariable("NOLU_CACHE_PREPARE");
    if (!QFile::exists(prepare))
        return {};
    FakeService &fake = chat.fake;
    chat.approveAs.clear(); // signed in from the stored session
    const qint64 start = QDateTime::currentMSecsSinceEpoch() - qint64(kMessages) * 60000;
    QStringList ids;
    QJsonArray cached;
    for (int i = 0; i < kMessages; ++i) {
        FakeMessage m;
        m.id = fake::newId();
        m.conversationId = chat.chatId;
        m.senderId = i % 3 ? chat.ben.id : chat.asha.id;
        m.type = QStringLiteral("text");
        m.content = QStringLiteral("Message %1").arg(i);
        m.status = QStringLiteral("read");
        m.createdAt = QDateTime::fromMSecsSinceEpoch(start + qint64(i) * 60000, Qt::UTC).toString(Qt::ISODateWithMs);
        fake.state().messages.append(m);
        ids << m.id;
        if (i >= kMessages - kCached)
            cached.append(QJsonObject{{QStringLiteral("id"), m.id},
                                      {QStringLiteral("conversation_id"), chat.chatId},
                                      {QStringLiteral("type"), m.type},
                                      {QStringLiteral("content"), m.content},
                                      {QStringLiteral("status"), m.status},
                                      {QStringLiteral("created_at"), m.createdAt},
                                      {QStringLiteral("sender"), QJsonObject{{QStringLiteral("id"), m.senderId}}}});
    }
    const QString config = writeConfig(dir.path(), fake.origin());
    QFile file(dir.path() + QStringLiteral("/cached.json"));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QJsonDocument(cached).toJson(QJsonDocument::Compact));
    file.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(prepare, {config, chat.asha.token, chat.asha.id, chat.chatId, file.fileName()});
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    qputenv("NOLU_CONFIG", config.toUtf8());
    return ids;
}

} // namespace nolu::test
