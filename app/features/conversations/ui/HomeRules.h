#pragma once

// The home screen's decisions, kept apart from the screen so they are tested
// as tables: the layout by width, the list pane's width, and whether an
// incoming call (a pending one or an "incoming_call" event) rings.

#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace nolu {

class CallServicePort;

class HomeRules {
public:
    static constexpr int kWideFrom = 800;
    static constexpr double kPaneMin = 280;
    static constexpr double kPaneMax = 520;
    static constexpr double kPaneStart = 360;
    static constexpr qint64 kCallAgeLimitSeconds = 30;

    static bool isWide(double windowWidth) { return windowWidth >= kWideFrom; }
    static double dragPane(double width, double dx);

    enum class CallVerdict {
        OwnCall,
        OwnOutgoingCall,
        Expired,
        Refused,
        Ring
    };
    struct CallCheck {
        CallVerdict verdict = CallVerdict::Ring;
        QString callId;
    };

    // The tests both paths share, then (for an event only) the call service's
    // consent. `created_at` goes through the app's one timestamp parser; an
    // absent, empty or unparsable one passes, and so does a negative age.
    static CallCheck checkIncomingCall(const QVariantMap &call, const QString &ownUserId, const CallServicePort &calls,
                                       const QDateTime &now, bool askCallService);
};

} // namespace nolu
