#pragma once

// The voice note bubble's state: a local copy of the note under the signed-in
// account's nolu_media folder (downloaded once per address), played through the
// audio player plug-in, streamed when no copy can be made. A download that
// failed is shown and not tried again (nor streamed) until the person
// retries.

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>

namespace nolu {

namespace engine {
class AudioPlayerPlugin;
}

class AudioBubbleController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(QString localPath READ localPath NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString timeText READ timeText NOTIFY changed)
    // Why the note could not be fetched this session (empty: it could).
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
public:
    // A copy must be larger than this to be used.
    static constexpr qint64 kMinCopyBytes = 500;
    static constexpr std::chrono::milliseconds kTimeout{15000};

    explicit AudioBubbleController(QObject *parent = nullptr);
    ~AudioBubbleController() override;

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool playing() const { return m_playing; }
    bool loading() const { return m_loading; }
    qint64 durationMs() const { return m_durationMs; }
    qint64 positionMs() const { return m_positionMs; }
    QString localPath() const { return m_localPath; }
    double progress() const;
    QString timeText() const;
    QString failure() const { return m_failure; }

    // The play button.
    Q_INVOKABLE void toggle();
    // The person's Retry of a failed note.
    Q_INVOKABLE void retry();
    QCoro::Task<void> toggleNow();
    // Runs when the component is complete; exposed for tests.
    QCoro::Task<void> prepare();
    // Opens the local copy at `path`; a copy that does not play is dropped
    // and its failure remembered for `url`. False when it did not open.
    QCoro::Task<bool> openCopy(QString url, QString path);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void urlChanged();
    void changed();

private:
    engine::AudioPlayerPlugin *player() const;
    void subscribe();
    QCoro::Task<void> openSource(QUrl source, QMap<QString, QString> headers);

    QString m_url;
    QString m_playerId;
    bool m_started = false;
    bool m_playing = false;
    bool m_loading = false;
    qint64 m_durationMs = 0;
    qint64 m_positionMs = 0;
    QString m_localPath;
    QString m_failure;
    QPointer<engine::AudioPlayerPlugin> m_subscribed;
};

} // namespace nolu
