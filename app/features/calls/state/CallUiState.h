#pragma once

// What the call screens show of the active call, replaced whole on every change.

#include "features/calls/data/CallTypes.h"

#include <QString>

#include <optional>

namespace nolu {

struct CallUiState {
    CallState callState = CallState::idle;
    bool isVideo = false;
    bool isMuted = false;
    bool isSpeaker = false;
    bool isCamOn = true;
    std::optional<QString> remoteUserId;
    std::optional<QString> remoteUserName;
    std::optional<QString> remoteAvatar;
    int durationSeconds = 0;
    bool isCaller = false;

    // A member left unset keeps its value, so the remote fields are never cleared.
    // Each member has its own initializer, so a change names only what it changes.
    struct Changes {
        std::optional<CallState> callState = std::nullopt;
        std::optional<bool> isVideo = std::nullopt;
        std::optional<bool> isMuted = std::nullopt;
        std::optional<bool> isSpeaker = std::nullopt;
        std::optional<bool> isCamOn = std::nullopt;
        std::optional<QString> remoteUserId = std::nullopt;
        std::optional<QString> remoteUserName = std::nullopt;
        std::optional<QString> remoteAvatar = std::nullopt;
        std::optional<int> durationSeconds = std::nullopt;
        std::optional<bool> isCaller = std::nullopt;
    };
    CallUiState copyWith(const Changes &c) const
    {
        CallUiState s = *this;
        if (c.callState) s.callState = *c.callState;
        if (c.isVideo) s.isVideo = *c.isVideo;
        if (c.isMuted) s.isMuted = *c.isMuted;
        if (c.isSpeaker) s.isSpeaker = *c.isSpeaker;
        if (c.isCamOn) s.isCamOn = *c.isCamOn;
        if (c.remoteUserId) s.remoteUserId = c.remoteUserId;
        if (c.remoteUserName) s.remoteUserName = c.remoteUserName;
        if (c.remoteAvatar) s.remoteAvatar = c.remoteAvatar;
        if (c.durationSeconds) s.durationSeconds = *c.durationSeconds;
        if (c.isCaller) s.isCaller = *c.isCaller;
        return s;
    }
};

} // namespace nolu
