#pragma once

// Starting a one-to-one call from the people screens: the call state holder
// implements it (its startCallUi) and puts itself in place with
// setCallStarter; until then the placeholder starts nothing and answers an
// empty call id, which the screens report as "calls are unavailable".

#include <QString>

#include <optional>

namespace nolu {

class CallStarter {
public:
    virtual ~CallStarter() = default;
    // The new call's id at once; empty when no call was started.
    virtual QString startCallUi(const QString &remoteUserId, const QString &remoteUserName,
                                const std::optional<QString> &remoteAvatar, bool video,
                                const std::optional<QString> &conversationId) = 0;
    // Why the last start gave no id, for the user; empty when calls are not available at all.
    virtual QString refusal() const { return {}; }
};

class PlaceholderCallStarter : public CallStarter {
public:
    QString startCallUi(const QString &, const QString &, const std::optional<QString> &, bool,
                        const std::optional<QString> &) override
    {
        return {};
    }
};

CallStarter &callStarterProvider();
// Null puts the placeholder back.
void setCallStarter(CallStarter *starter);

} // namespace nolu
