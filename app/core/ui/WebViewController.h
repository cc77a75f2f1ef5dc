#pragma once

// The web page screen's state. No embedded web view is installed (the
// Debian web engine is a full browser runtime), so the page opens in the
// user's browser and the screen keeps its title, address and reload.

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <functional>

namespace nolu {

class WebViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY addressChanged)
    Q_PROPERTY(QString title READ title NOTIFY addressChanged)
    Q_PROPERTY(QString pageAddress READ pageAddress NOTIFY addressChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool opened READ opened NOTIFY progressChanged)
public:
    using Launcher = std::function<bool(const QUrl &)>;
    explicit WebViewController(QObject *parent = nullptr);

    QString address() const { return m_address; }
    void setAddress(const QString &address);
    QString title() const { return m_address; }
    QString pageAddress() const { return pageAddressFor(m_address); }
    int progress() const { return m_progress; }
    bool opened() const { return m_opened; }

    // Loads the page (again) in the browser.
    Q_INVOKABLE void reload();

    // The address itself with an http(s) scheme, else "https://" before it.
    static QString pageAddressFor(const QString &address);
    // Tests replace the browser.
    static void setLauncher(Launcher launcher);

Q_SIGNALS:
    void addressChanged();
    void progressChanged();

private:
    QString m_address;
    int m_progress = 0;
    bool m_opened = false;
};

} // namespace nolu
