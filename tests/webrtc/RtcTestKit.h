#pragma once

// What the WebRTC plug-in's own tests share: a task run to its end with its
// error carried out, the offer/answer constraints, and a local peer (media
// captured, every track added) ready to negotiate.

#include "plugins/webrtc/GstWebRtc.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

#include <exception>
#include <optional>

namespace rtctest {

using namespace nolu::engine;

// QCoro::waitFor never returns when the task throws; carry the error out.
template <typename T> QCoro::Task<std::optional<T>> catching(QCoro::Task<T> task, std::exception_ptr &error)
{
    try {
        co_return co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return std::nullopt;
}

inline QCoro::Task<bool> catchingVoid(QCoro::Task<> task, std::exception_ptr &error)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    co_return true;
}

template <typename T> T run(QCoro::Task<T> task)
{
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(catchingVoid(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
    } else {
        auto out = QCoro::waitFor(catching(std::move(task), error));
        if (error)
            std::rethrow_exception(error);
        return std::move(*out);
    }
}

inline QJsonObject constraints(bool video = true)
{
    return QJsonObject{{"mandatory", QJsonObject{{"OfferToReceiveAudio", true}, {"OfferToReceiveVideo", video}}},
                       {"optional", QJsonArray{}}};
}

struct LocalPeer {
    RtcMediaStreamPtr local;
    RtcPeerConnectionPtr pc;
};

// The captured `media` on a new peer connection of `configuration`.
inline LocalPeer localPeer(nolu::plugins::webrtc::GstWebRtc &rtc, const QJsonObject &media, const QJsonObject &configuration)
{
    LocalPeer p;
    p.local = run(rtc.getUserMedia(media));
    p.pc = run(rtc.createPeerConnection(configuration));
    for (const auto &t : p.local->tracks())
        run(p.pc->addTrack(t, p.local));
    return p;
}

} // namespace rtctest
