#pragma once

// The about screen's state: the installed version, the service's version
// answer and the update status line; the update itself goes through the
// update service's own check and sheet.

#include "features/settings/ui/about/AppVersionInfo.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace nolu {

class AboutController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString versionName READ versionName NOTIFY changed)
    // A JS number to QML, which has no 64-bit integer type.
    Q_PROPERTY(double build READ build NOTIFY changed)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString lastResultText READ lastResultText NOTIFY changed)
    Q_PROPERTY(QString remoteVersionName READ remoteVersionName NOTIFY changed)
    Q_PROPERTY(QString releaseNotes READ releaseNotes NOTIFY changed)
    Q_PROPERTY(QString releaseDate READ releaseDate NOTIFY changed)
    Q_PROPERTY(QString webDomain READ webDomain CONSTANT)
public:
    static inline const QString kCheckError = QStringLiteral("Could not check for updates. Please try again.");
    static inline const QString kCopied = QStringLiteral("Link copied to clipboard");

    explicit AboutController(QObject *parent = nullptr);

    QString versionName() const { return m_versionName; }
    qint64 build() const { return m_build; }
    bool checking() const { return m_checking; }
    bool updateAvailable() const { return m_info && m_build < m_info->versionCode; }
    // "checking", "available", "current", "failed" or "" (nothing shown).
    // The latest check decides: one that failed says so even after an
    // earlier answer, which lastResultText then still gives.
    QString status() const;
    QString statusText() const;
    // After a failed check: "Last result: " and what the last answer read
    // said; empty otherwise.
    QString lastResultText() const;
    QString remoteVersionName() const { return m_info ? m_info->versionName : QString(); }
    QString releaseNotes() const { return m_info ? m_info->releaseNotes : QString(); }
    QString releaseDate() const { return m_info ? m_info->releaseDate : QString(); }
    QString webDomain() const;
    bool hasError() const { return !m_errorText.isEmpty(); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void checkUpdate();
    Q_INVOKABLE void downloadAndInstall(QQuickItem *context);
    Q_INVOKABLE void copyWebsite();
    Q_INVOKABLE void copyPrivacyPolicy();

    QCoro::Task<> runCheck();

Q_SIGNALS:
    void changed();

private:
    QString m_versionName;
    qint64 m_build = 0;
    std::optional<AppVersionInfo> m_info;
    bool m_checking = false;
    QString m_errorText;
};

} // namespace nolu
