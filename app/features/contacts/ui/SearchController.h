#pragma once

// People search by mobile number: 400 ms after the last change the trimmed
// text is searched when it differs from the last one and holds ten digits;
// the candidates are asked in order until one finds someone. Only the newest
// search may show its answer.

#include "features/auth/models/UserModel.h"
#include "features/contacts/ui/PersonRowsModel.h"

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>

namespace nolu {

class SearchController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(nolu::PersonRowsModel *results READ results CONSTANT)
    Q_PROPERTY(int debounceMs READ debounceMs WRITE setDebounceMs NOTIFY changed)

public:
    static constexpr int kDebounceMs = 400;
    static inline const QString kNotFound = QStringLiteral("User not found on NOLU Messenger with this number.");
    static inline const QString kFailedPrefix = QStringLiteral("Search failed: ");
    static constexpr int kLimit = 20;

    explicit SearchController(QObject *parent = nullptr);

    QString text() const { return m_text; }
    // A change of the field: restarts the debounce.
    void setText(const QString &text);
    bool loading() const { return m_loading; }
    QString hint() const;
    PersonRowsModel *results() { return &m_rows; }
    int debounceMs() const { return m_timer.interval(); }
    void setDebounceMs(int ms);
    bool debouncePending() const { return m_timer.isActive(); }

    // The clear action: empties field and results, forgets the last search
    // and cancels the pending one.
    Q_INVOKABLE void clear();
    Q_INVOKABLE void openChat(const QString &userId);

    // What the timer runs.
    QCoro::Task<> search(QString text);

Q_SIGNALS:
    void textChanged();
    void changed();

private:
    QCoro::Task<> doSearch(QString text, quint64 generation);
    void show(const QList<UserModel> &users);

    QTimer m_timer;
    QString m_text;
    QString m_pendingText;
    QString m_lastSearched;
    bool m_loading = false;
    // How the last finished search ended when it found nobody.
    enum class Outcome {
        None,
        NotFound,
        Failed
    };
    Outcome m_outcome = Outcome::None;
    QString m_failure;
    quint64 m_generation = 0;
    QList<UserModel> m_users;
    PersonRowsModel m_rows;
};

} // namespace nolu
