#pragma once

// The wallpaper behind one conversation (read when it opens and again when
// the wallpaper of all chats changes, changed by its "Chat Wallpaper" sheet)
// and the chat list's "Global Chat Wallpaper" sheet.

#include "features/chat/ui/wallpaper/Wallpapers.h"

#include <QCoroQmlTask>
#include <QObject>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantList>

namespace nolu {

struct WallpaperDeps {
    std::function<SettingsAccess &()> settings;
    // A picture file where it lies; none when the user cancels.
    std::function<QCoro::Task<std::optional<QString>>()> choosePicture;

    static WallpaperDeps system();
    static WallpaperDeps &current();
};

// Said when "wallpaper_global" was stored or removed, so that a chat already
// shown without a wallpaper of its own draws the new one at once.
class WallpaperChanges : public QObject {
    Q_OBJECT
public:
    static WallpaperChanges &instance();

Q_SIGNALS:
    // `by`: the controller that stored it (it shows its choice already).
    void globalChanged(QObject *by);
};

class ChatWallpaperController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString conversationId READ conversationId WRITE setConversationId NOTIFY conversationIdChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY lookChanged)
    // The value shown: empty for none.
    Q_PROPERTY(QString value READ value NOTIFY lookChanged)
    // "plain", "gradient" or "picture".
    Q_PROPERTY(QString kind READ kind NOTIFY lookChanged)
    Q_PROPERTY(QColor topColor READ topColor NOTIFY lookChanged)
    Q_PROPERTY(QColor bottomColor READ bottomColor NOTIFY lookChanged)
    Q_PROPERTY(QUrl pictureUrl READ pictureUrl NOTIFY lookChanged)
    Q_PROPERTY(bool loaded READ loaded NOTIFY lookChanged)
    // [{label, value, color}] of the sheet.
    Q_PROPERTY(QVariantList swatches READ swatches CONSTANT)

public:
    explicit ChatWallpaperController(QObject *parent = nullptr);
    ChatWallpaperController(WallpaperDeps deps, QObject *parent = nullptr);

    QString conversationId() const { return m_conversationId; }
    void setConversationId(const QString &id);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QString value() const { return m_value; }
    QString kind() const;
    QColor topColor() const { return m_look.top; }
    QColor bottomColor() const { return m_look.bottom; }
    QUrl pictureUrl() const;
    bool loaded() const { return m_loaded; }
    QVariantList swatches() const;

    QCoro::Task<> load();
    // A swatch of the sheet (empty: "Default").
    Q_INVOKABLE QCoro::QmlTask setWallpaper(const QString &value, bool applyToAll);
    QCoro::Task<> choose(QString value, bool applyToAll);
    // "Choose Custom Photo": the picked file is referred to where it lies.
    Q_INVOKABLE QCoro::QmlTask chooseCustomPhoto(bool applyToAll);
    QCoro::Task<> chooseCustom(bool applyToAll);

Q_SIGNALS:
    void conversationIdChanged();
    void lookChanged();

private:
    void show(const QString &value);

    WallpaperDeps m_deps;
    QString m_conversationId;
    QString m_value;
    WallpaperLook m_look;
    bool m_dark = false;
    bool m_loaded = false;
    quint64 m_loads = 0;
};

class GlobalWallpaperController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    // The stored value: empty for none.
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(QVariantList swatches READ swatches NOTIFY darkChanged)

public:
    explicit GlobalWallpaperController(QObject *parent = nullptr);
    GlobalWallpaperController(WallpaperDeps deps, QObject *parent = nullptr);

    bool dark() const { return m_dark; }
    void setDark(bool dark);
    QString current() const { return m_current; }
    QVariantList swatches() const;

    // Reads the stored value; resolves when the sheet may open.
    Q_INVOKABLE QCoro::QmlTask open();
    QCoro::Task<> read();
    // A swatch: empty removes the key. The current value changes only once stored.
    Q_INVOKABLE QCoro::QmlTask choose(const QString &value);
    QCoro::Task<bool> store(QString value);
    // "Choose from Photos": resolves to true once a picked picture is stored.
    Q_INVOKABLE QCoro::QmlTask chooseFromPhotos();
    QCoro::Task<bool> storePicked();

Q_SIGNALS:
    void darkChanged();
    void currentChanged();

private:
    void setCurrent(const QString &value);

    WallpaperDeps m_deps;
    QString m_current;
    bool m_dark = false;
};

} // namespace nolu
