#pragma once

// One ChatNotifier per conversation id, made on first use and kept while the
// same user stays signed in: sign-out (or a sign-in by someone else) drops
// every holder, so no chat of one user outlives that user. A holder whose
// screens have all gone stays idle here (no poll, no listener, no reads)
// until a screen holds it again. The composers' unsent texts live beside
// the holders and go with them.

#include "features/chat/state/ChatNotifier.h"
#include "features/chat/state/ComposerDrafts.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace nolu {

class AuthNotifier;

class ChatProviderFamily : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<ChatNotifier>(const QString &conversationId)>;

    // The default factory uses the application's services and the signed-in user.
    explicit ChatProviderFamily(Factory factory = {}, QObject *parent = nullptr);
    ~ChatProviderFamily() override;

    // The holder of `conversationId`, made when there is none.
    ChatNotifier &of(const QString &conversationId);
    ChatNotifier *find(const QString &conversationId) const;
    int size() const { return int(m_holders.size()); }
    ComposerDrafts &drafts() { return m_drafts; }

    // Disposes and drops every holder, and every draft.
    void reset();
    // Resets on the sign-in holder's per-user reset.
    void followSignIn(AuthNotifier &auth);

Q_SIGNALS:
    // After reset(): screens holding a chat let go of it.
    void holdersDropped();

private:
    Factory m_factory;
    QHash<QString, ChatNotifier *> m_holders; // owned; deleted later so running steps unwind first
    ComposerDrafts m_drafts;
};

ChatProviderFamily &chatProviderFamily();

} // namespace nolu
