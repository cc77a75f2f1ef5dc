#pragma once

// The ringtone of an incoming call and the ringback of an outgoing one, as the
// call service plays them. Until the call subsystem owns them they play through
// the audio player plug-in, each under its own player id.

#include <QCoroTask>
#include <QUrl>

namespace nolu {

class CallAudio {
public:
    virtual ~CallAudio() = default;
    virtual QCoro::Task<> playRingtone() = 0;
    // Stops the ringtone and the ringback.
    virtual QCoro::Task<> stopAudio() = 0;
};

class PluginCallAudio : public CallAudio {
public:
    static constexpr const char *kRingtonePlayer = "call_ringtone";
    static constexpr const char *kRingbackPlayer = "call_ringback";

    // An empty source has nothing to play: playRingtone fails.
    explicit PluginCallAudio(QUrl ringtone = {}) : m_ringtone(std::move(ringtone)) {}
    QCoro::Task<> playRingtone() override;
    QCoro::Task<> stopAudio() override;

private:
    QUrl m_ringtone;
};

} // namespace nolu
