#pragma once

// The sign-in state as QML reads it until the screens use the sign-in holder.

#include "core/router/AuthStatus.h"

#include <QQmlEngine>

namespace nolu {

class Session : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void checkAuth() { authStatusProvider().checkAuth(); }
};

} // namespace nolu
