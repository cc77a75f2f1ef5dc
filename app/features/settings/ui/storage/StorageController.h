#pragma once

// The storage screen's state: the size of the app's temporary folder, counted
// when the screen opens and again after every clear, so the shown size is
// always what is really left.

#include "features/settings/ui/storage/TempStorage.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace nolu {

class StorageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qint64 cacheBytes READ cacheBytes NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool clearing READ clearing NOTIFY changed)
public:
    static inline const QString kCleared = QStringLiteral("Cache cleared successfully");

    explicit StorageController(QObject *parent = nullptr);

    qint64 cacheBytes() const { return m_bytes; }
    QString sizeText() const;
    bool loading() const { return m_loading; }
    bool clearing() const { return m_clearing; }

    Q_INVOKABLE void start();
    Q_INVOKABLE void clearCache();

    QCoro::Task<> calculate();
    QCoro::Task<> clear();

    // The folder counted and cleared, and the entry remover (tests).
    std::function<QString()> folder;
    TempStorage::Remover remover = TempStorage::removeEntry;
    TempStorage::InUse inUse = TempStorage::openFiles;

    static QString leftText(const ClearResult &result);

Q_SIGNALS:
    void changed();

private:
    qint64 m_bytes = 0;
    bool m_loading = true;
    bool m_clearing = false;
};

} // namespace nolu
