#pragma once

// Files of the application that could not be read: the settings file, the
// signed-in account's box cache. While one is listed the chat list says so,
// names the file, and offers "Keep a copy and start fresh" in place of
// claiming there are no chats. A box cache another window holds is sound:
// it is named as in use, and no fresh start is offered for it.

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace nolu {

class StorageProblems : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Settings,
        BoxCache,
        BoxCacheInUse,
    };
    static inline const QString kStartFreshLabel = QStringLiteral("Keep a copy and start fresh");

    static StorageProblems &instance();

    void report(Kind kind, const QString &path);
    void clear(Kind kind);
    bool any() const { return !m_paths.isEmpty(); }
    bool has(Kind kind) const { return m_paths.contains(kind); }
    QString path(Kind kind) const { return m_paths.value(kind); }
    // One line per file, naming it.
    QString notice() const;
    // Some listed file can be kept aside and replaced.
    bool offersFreshStart() const { return has(Kind::Settings) || has(Kind::BoxCache); }

    // What "Keep a copy and start fresh" does (installed by the account
    // session); false when a file could not be kept or replaced.
    using FreshStart = std::function<QCoro::Task<bool>()>;
    void setFreshStart(FreshStart handler) { m_freshStart = std::move(handler); }
    QCoro::Task<bool> startFresh();

    void resetForTests();

Q_SIGNALS:
    void changed();

private:
    QMap<Kind, QString> m_paths;
    FreshStart m_freshStart;
};

} // namespace nolu
