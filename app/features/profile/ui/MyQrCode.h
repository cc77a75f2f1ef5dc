#pragma once

// The own contact QR code's actions: the chat link it carries, copying it and
// sharing it. This desktop's share sheet puts the text on the clipboard,
// which the notice then says.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>

namespace nolu::engine {
class SharePlugin;
}

namespace nolu {

class MyQrCode : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static inline const QString kCopied = QStringLiteral("Link copied to clipboard!");
    static inline const QString kSubject = QStringLiteral("NOLU Messenger Contact");
    static inline const QString kShared = QStringLiteral("Shared");
    static inline const QString kShareFailed = QStringLiteral("Could not share the link");

    using QObject::QObject;

    Q_INVOKABLE QString link(const QString &userId) const;
    Q_INVOKABLE void copyLink(const QString &link);
    Q_INVOKABLE void share(const QString &displayName, const QString &link);

    static QString shareText(const QString &displayName, const QString &link);
    // True when shared (or copied); never throws. A null plug-in means the registered one.
    static QCoro::Task<bool> shareTask(QString displayName, QString link, engine::SharePlugin *share = nullptr);
};

} // namespace nolu
