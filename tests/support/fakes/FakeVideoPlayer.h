/*
 * Mimics a video player with no decoding: create() hands out ids, the control calls are logged as
 * text, and play and pause emit playingChanged at once. Size, duration and position are the same
 * for every id, and position stays 0 even after a seek.
 */
#pragma once

#include "engine/plugins/VideoPlayerPlugin.h"

#include <QStringList>

#include <stdexcept>

namespace nolu::test {

// Records the players it made; each opens with `size` unless `failWith` is set.
class FakeVideoPlayer : public engine::VideoPlayerPlugin {
    Q_OBJECT
public:
    struct Created {
        QUrl source;
        QMap<QString, QString> headers;
    };
    QList<Created> created;
    QStringList calls;
    QSize size{640, 360};
    QString failWith;

    QCoro::Task<qint64> create(QUrl source, QMap<QString, QString> httpHeaders) override
    {
        created << Created{source, httpHeaders};
        // failWith is not cleared, so each create() throws until the test empties it.
        if (!failWith.isEmpty())
            throw std::runtime_error(failWith.toStdString());
        // The id is the count of attempts so far, starting at 1. Failed ones count as well: one
        // failure followed by a success gives id 2.
        co_return qint64(created.size());
    }
    QCoro::Task<void> play(qint64 id) override
    {
        calls << QStringLiteral("play:%1").arg(id);
        Q_EMIT playingChanged(id, true);
        co_return;
    }
    QCoro::Task<void> pause(qint64 id) override
    {
        calls << QStringLiteral("pause:%1").arg(id);
        Q_EMIT playingChanged(id, false);
        co_return;
    }
    QCoro::Task<void> seekTo(qint64 id, qint64 ms) override
    {
        calls << QStringLiteral("seek:%1:%2").arg(id).arg(ms);
        co_return;
    }
    QCoro::Task<qint64> position(qint64) override { co_return 0; }
    QCoro::Task<void> setLooping(qint64 id, bool looping) override
    {
        // The flag is written as a number, so looping player 1 logs "loop:1:1" and turning it off
        // "loop:1:0".
        calls << QStringLiteral("loop:%1:%2").arg(id).arg(looping);
        co_return;
    }
    QCoro::Task<void> setVolume(qint64, double) override { co_return; }
    QCoro::Task<void> dispose(qint64 id) override
    {
        calls << QStringLiteral("dispose:%1").arg(id);
        co_return;
    }
    QSize videoSize(qint64) const override { return size; }
    qint64 duration(qint64) const override { return 5000; }
    void setVideoSink(qint64, QObject *) override {}
};

} // namespace nolu::test
