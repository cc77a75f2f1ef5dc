#pragma once

#include "core/router/AuthStatus.h"

#include <QObject>

namespace nolu {

// Tells the router to run its redirect again when the sign-in state settles
// (signed in, signed out or failed); open states do not move anybody.
class RouterNotifier : public QObject {
    Q_OBJECT
public:
    explicit RouterNotifier(AuthStatus &auth, QObject *parent = nullptr) : QObject(parent)
    {
        connect(&auth, &AuthStatus::stateChanged, this, [this, &auth] {
            if (isSettled(auth.kind()))
                Q_EMIT refreshRequested();
        });
    }

Q_SIGNALS:
    void refreshRequested();
};

} // namespace nolu
