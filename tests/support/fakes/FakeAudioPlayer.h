/*
 * Stands in for an audio player by logging requests and emitting at once the signals a player
 * would send. Sources go into opened and the control calls into calls as text, so a test can check
 * both content and order. No time passes here: position and completion change only when the test
 * calls report() or finish(), or the code under test seeks.
 */
#pragma once

#include "engine/plugins/AudioPlayerPlugin.h"

#include <QStringList>

#include <stdexcept>

namespace nolu::test {

// Records what it was asked to open and play; a file source reports a
// duration of `durationMs`, a network source fails unless `streamWorks`.
class FakeAudioPlayer : public engine::AudioPlayerPlugin {
    Q_OBJECT
public:
    struct Opened {
        QString playerId;
        QUrl source;
        QMap<QString, QString> headers;
    };
    QList<Opened> opened;
    // Also holds "play:<id>" and "stop:<id>". An open() shows up only in opened.
    QStringList calls; // "resume:<id>", "pause:<id>", "seek:<id>:<ms>", "release:<id>"
    qint64 durationMs = 42000;
    bool streamWorks = false;

    // Logged in both lists, with empty headers. Unlike open(), it accepts a network source
    // whatever streamWorks says.
    QCoro::Task<void> play(QString playerId, QUrl source) override
    {
        opened << Opened{playerId, source, {}};
        calls << QStringLiteral("play:") + playerId;
        Q_EMIT stateChanged(playerId, State::Playing);
        co_return;
    }
    QCoro::Task<void> open(QString playerId, QUrl source, QMap<QString, QString> headers) override
    {
        // Recorded before the refusal below, so a failed attempt can be checked too, headers
        // included.
        opened << Opened{playerId, source, headers};
        if (!source.isLocalFile() && !streamWorks)
            throw std::runtime_error("stream refused");
        Q_EMIT durationChanged(playerId, durationMs);
        co_return;
    }
    QCoro::Task<void> pause(QString playerId) override
    {
        calls << QStringLiteral("pause:") + playerId;
        Q_EMIT stateChanged(playerId, State::Paused);
        co_return;
    }
    QCoro::Task<void> resume(QString playerId) override
    {
        calls << QStringLiteral("resume:") + playerId;
        Q_EMIT stateChanged(playerId, State::Playing);
        co_return;
    }
    QCoro::Task<void> stop(QString playerId) override
    {
        // No state signal follows a stop, unlike pause and resume.
        calls << QStringLiteral("stop:") + playerId;
        co_return;
    }
    QCoro::Task<void> seek(QString playerId, qint64 positionMs) override
    {
        // Seeking player "a" to 1500 logs "seek:a:1500".
        calls << QStringLiteral("seek:%1:%2").arg(playerId).arg(positionMs);
        Q_EMIT positionChanged(playerId, positionMs);
        co_return;
    }
    QCoro::Task<void> setVolume(QString, double) override { co_return; }
    QCoro::Task<void> release(QString playerId) override
    {
        calls << QStringLiteral("release:") + playerId;
        co_return;
    }

    // What the real player reports while it plays.
    void report(const QString &playerId, qint64 positionMs) { Q_EMIT positionChanged(playerId, positionMs); }
    void finish(const QString &playerId) { Q_EMIT stateChanged(playerId, State::Completed); }
};

} // namespace nolu::test
