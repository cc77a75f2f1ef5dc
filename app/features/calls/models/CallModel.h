#pragma once

// A call as the call API describes it. Read leniently: text fields take the
// value's text form and are absent when missing or null.

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace nolu {

struct CallModel {
    std::optional<QString> id;
    std::optional<QString> callerId;
    std::optional<QString> calleeId;
    std::optional<QString> conversationId;
    std::optional<QString> type; // "audio" or "video"
    QString state = QStringLiteral("initiating");
    std::optional<QString> callerName;
    std::optional<QString> callerAvatar;
    std::optional<QString> calleeName;
    std::optional<QString> calleeAvatar;
    std::optional<QString> sdpOffer;
    std::optional<QString> sdpAnswer;
    QDateTime createdAt; // now when the answer carries none (or an unreadable one)
    std::optional<QDateTime> answeredAt;
    std::optional<QDateTime> endedAt;
    std::optional<qint64> durationSeconds;

    // Reads the object under "call" when there is one, else `json` itself.
    static CallModel fromJson(const QJsonObject &json);
};

} // namespace nolu
