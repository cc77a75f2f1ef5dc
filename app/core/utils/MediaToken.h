#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>

namespace nolu {

// Where media downloads and protected images take the bearer token from:
// the memory copy of the sign-in storage (synchronous) and the stored value
// (asynchronous); tests set their own sources.
class MediaToken : public QObject {
    Q_OBJECT
public:
    static MediaToken &instance();

    using MemoryReader = std::function<QString()>;
    using StoredReader = std::function<QCoro::Task<QString>()>;
    void setSources(MemoryReader memory, StoredReader stored);

    // The memory copy, empty when none is held.
    QString memory() const;
    // The stored value; throws when the store cannot be read.
    QCoro::Task<QString> read() const;

    // Told by the sign-in storage when the token changes; views reload.
    void notifyChanged();
    quint64 generation() const { return m_generation; }

Q_SIGNALS:
    void changed();

private:
    MemoryReader m_memory;
    StoredReader m_stored;
    quint64 m_generation = 0;
};

} // namespace nolu
