#include "core/services/notifications/CallAudio.h"

#include "engine/PluginRegistry.h"
#include "engine/plugins/AudioPlayerPlugin.h"

#include <stdexcept>

namespace nolu {

namespace {
engine::AudioPlayerPlugin *player()
{
    return engine::PluginRegistry::instance().get<engine::AudioPlayerPlugin>(
        QString::fromLatin1(engine::AudioPlayerPlugin::kRegistrationName));
}
} // namespace

QCoro::Task<> PluginCallAudio::playRingtone()
{
    auto *audio = player();
    if (!audio)
        throw std::runtime_error("no audio player");
    if (m_ringtone.isEmpty())
        throw std::runtime_error("no ringtone sound");
    const QString id = QString::fromLatin1(kRingtonePlayer);
    co_await audio->play(id, m_ringtone);
}

QCoro::Task<> PluginCallAudio::stopAudio()
{
    auto *audio = player();
    if (!audio)
        co_return; // nothing can be playing
    const QString ringtone = QString::fromLatin1(kRingtonePlayer);
    const QString ringback = QString::fromLatin1(kRingbackPlayer);
    co_await audio->stop(ringtone);
    if ((audio = player()))
        co_await audio->stop(ringback);
}

} // namespace nolu
