#pragma once

// How many messages of the signed-in account have not reached the service
// (pending or failed, in the account's message cache), for the sign-out
// question: they stay in that cache and show as failed at the next sign-in.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <functional>

namespace nolu {

class ChatMessageCache;

class UnsentMessages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // "You have 1 unsent message." and the like; empty when there is none.
    Q_PROPERTY(QString note READ note NOTIFY countChanged)

public:
    using Conversations = std::function<QStringList()>;

    explicit UnsentMessages(QObject *parent = nullptr);
    // Tests give the cache and the conversations to look in.
    UnsentMessages(ChatMessageCache &cache, Conversations conversations, QObject *parent = nullptr);

    int count() const { return m_count; }
    QString note() const { return noteFor(m_count); }
    static QString noteFor(int count);

    // Counts again; countChanged follows when the number moved.
    Q_INVOKABLE void refresh();
    QCoro::Task<int> countNow();

Q_SIGNALS:
    void countChanged();

private:
    ChatMessageCache *m_cache = nullptr;
    Conversations m_conversations;
    int m_count = 0;
    quint64 m_asked = 0;
};

} // namespace nolu
