/*
 * Keeps the wallpaper shown by an open chat and the one set for all chats in step with the
 * settings store. Both controllers read and write through WallpaperDeps, and a stored global
 * choice is announced through the shared WallpaperChanges object, on which each chat controller
 * reloads unless it made the change itself. The QML entry points wrap coroutines that guard the
 * controller with a QPointer, since a sheet or chat can close during an await. Failures are logged
 * and end there: a failed write leaves the shown value as it was.
 */
#include "features/chat/ui/wallpaper/WallpaperControllers.h"

#include "core/async/Async.h"
#include "core/async/QmlTask.h"
#include "core/services/placeholders/SettingsAccess.h"
#include "features/chat/ui/qr/QrCodeReader.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcWallpaper, "nolu.chat.wallpaper")

namespace nolu {

namespace {
QVariantList toVariant(const QList<WallpaperSwatch> &swatches)
{
    QVariantList out;
    for (const WallpaperSwatch &s : swatches)
        out << QVariantMap{{QStringLiteral("label"), s.label},
                           {QStringLiteral("value"), s.value},
                           {QStringLiteral("color"), s.color}};
    return out;
}
} // namespace

WallpaperDeps WallpaperDeps::system()
{
    WallpaperDeps d;
    d.settings = []() -> SettingsAccess & { return settingsAccessProvider(); };
    d.choosePicture = [] { return choosePictureFile(); };
    return d;
}

// Built from system() on first use and returned by reference, so a replacement assigned here
// reaches controllers created afterwards; existing ones hold their own copy.
WallpaperDeps &WallpaperDeps::current()
{
    static WallpaperDeps deps = system();
    return deps;
}

WallpaperChanges &WallpaperChanges::instance()
{
    static WallpaperChanges changes;
    return changes;
}

// --- one conversation ---

ChatWallpaperController::ChatWallpaperController(QObject *parent)
    : ChatWallpaperController(WallpaperDeps::current(), parent)
{
}

// The look starts as that of an empty value in light mode, matching the defaults of m_value and
// m_dark, so there is something to draw before any read.
ChatWallpaperController::ChatWallpaperController(WallpaperDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_look(Wallpapers::lookOf(QString(), false))
{
    // Read again: a wallpaper of the chat's own still wins.
    connect(&WallpaperChanges::instance(), &WallpaperChanges::globalChanged, this, [this](QObject *by) {
        // `by` is only compared, never dereferenced. It is null when the controller that stored
        // the value has died meanwhile, and then every chat with an id reloads.
        if (by != this && !m_conversationId.isEmpty())
            async::spawn(load(), "ChatWallpaper.reload");
    });
}

void ChatWallpaperController::setConversationId(const QString &id)
{
    if (id == m_conversationId)
        return;
    m_conversationId = id;
    Q_EMIT conversationIdChanged();
    // Reset before show(), whose lookChanged also announces `loaded`. The empty value takes the
    // previous chat's wallpaper away while the new one is being read.
    m_loaded = false;
    show(QString());
    if (!id.isEmpty())
        async::spawn(load(), "ChatWallpaper.load");
}

void ChatWallpaperController::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    // The value stays the same, but its look depends on the mode and is worked out again.
    show(m_value);
}

QString ChatWallpaperController::kind() const
{
    switch (m_look.kind) {
    case WallpaperLook::Kind::Gradient:
        return QStringLiteral("gradient");
    case WallpaperLook::Kind::Picture:
        return QStringLiteral("picture");
    case WallpaperLook::Kind::Plain:
        break;
    }
    return QStringLiteral("plain");
}

QUrl ChatWallpaperController::pictureUrl() const
{
    return m_look.picturePath.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_look.picturePath);
}

QVariantList ChatWallpaperController::swatches() const
{
    return toVariant(Wallpapers::chatSwatches());
}

void ChatWallpaperController::show(const QString &value)
{
    m_value = value;
    m_look = Wallpapers::lookOf(value, m_dark);
    Q_EMIT lookChanged();
}

QCoro::Task<> ChatWallpaperController::load()
{
    QPointer<ChatWallpaperController> self(this);
    // Numbers the reads so that only the latest may show its result: if read 4 is still waiting
    // when read 5 starts, 4 no longer equals m_loads and its answer is dropped.
    const quint64 load = ++m_loads;
    const QString id = m_conversationId;
    try {
        const QString value = co_await Wallpapers::load(m_deps.settings(), id);
        if (!self || load != m_loads)
            co_return;
        m_loaded = true;
        show(value);
    } catch (const std::exception &e) {
        qCDebug(lcWallpaper) << "wallpaper not read:" << e.what();
        // A failed read still counts as loaded, and the value shown stays. show() is not called on
        // this path, so the signal is sent here.
        if (self && load == m_loads) {
            m_loaded = true;
            Q_EMIT lookChanged();
        }
    }
}

QCoro::QmlTask ChatWallpaperController::setWallpaper(const QString &value, bool applyToAll)
{
    // The lambda captures nothing, because captures would die with the temporary lambda while the
    // coroutine may still be suspended. Parameters live in the coroutine's frame, and the QPointer
    // tells whether the controller still exists.
    return asQml([](QPointer<ChatWallpaperController> self, QString value, bool all) -> QCoro::Task<> {
        if (self)
            co_await self->choose(value, all);
    }(this, value, applyToAll));
}

QCoro::Task<> ChatWallpaperController::choose(QString value, bool applyToAll)
{
    QPointer<ChatWallpaperController> self(this);
    // The id is noted before the await: if the user moves from chat A to chat B during the write,
    // the value is stored for A and B's look is left alone.
    const QString id = m_conversationId;
    if (id.isEmpty())
        co_return;
    try {
        co_await Wallpapers::choose(m_deps.settings(), id, value, applyToAll);
        // Sent before the check on `self`: the global value is stored even if this chat has
        // closed, and the other chats must hear of it.
        if (applyToAll)
            Q_EMIT WallpaperChanges::instance().globalChanged(self);
        if (!self || id != m_conversationId)
            co_return;
        ++m_loads; // a read still on its way must not undo the choice
        show(value);
    } catch (const std::exception &e) {
        qCDebug(lcWallpaper) << "wallpaper not stored:" << e.what();
    }
}

QCoro::QmlTask ChatWallpaperController::chooseCustomPhoto(bool applyToAll)
{
    return asQml([](QPointer<ChatWallpaperController> self, bool all) -> QCoro::Task<> {
        if (self)
            co_await self->chooseCustom(all);
    }(this, applyToAll));
}

QCoro::Task<> ChatWallpaperController::chooseCustom(bool applyToAll)
{
    QPointer<ChatWallpaperController> self(this);
    try {
        // A copy in the coroutine's frame keeps the callable alive while the picker is open, even
        // if the controller and its m_deps are destroyed. storePicked() does the same.
        auto pick = m_deps.choosePicture;
        const auto path = co_await pick();
        if (!self || !path)
            co_return;
        // The prefix marks the value as a picture file, so one string setting can hold either a
        // swatch or a path.
        QString value = Wallpapers::kCustomPrefix + *path;
        co_await choose(std::move(value), applyToAll);
    } catch (const std::exception &e) {
        qCDebug(lcWallpaper) << "no picture chosen:" << e.what();
    }
}

// --- every conversation ---

GlobalWallpaperController::GlobalWallpaperController(QObject *parent)
    : GlobalWallpaperController(WallpaperDeps::current(), parent)
{
}

GlobalWallpaperController::GlobalWallpaperController(WallpaperDeps deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps))
{
}

void GlobalWallpaperController::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
}

QVariantList GlobalWallpaperController::swatches() const
{
    return toVariant(Wallpapers::globalSwatches(m_dark));
}

void GlobalWallpaperController::setCurrent(const QString &value)
{
    if (value == m_current)
        return;
    m_current = value;
    Q_EMIT currentChanged();
}

QCoro::QmlTask GlobalWallpaperController::open()
{
    return asQml([](QPointer<GlobalWallpaperController> self) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_await self->read();
        // False only when the controller vanished. A failed read still resolves to true, with an
        // empty current value.
        co_return bool(self);
    }(this));
}

QCoro::Task<> GlobalWallpaperController::read()
{
    QPointer<GlobalWallpaperController> self(this);
    std::optional<QString> value;
    try {
        const QString key = Wallpapers::kGlobalKey;
        value = co_await m_deps.settings().getString(key);
    } catch (const std::exception &e) {
        qCDebug(lcWallpaper) << "global wallpaper not read:" << e.what();
    }
    // A missing key and a failed read both end as the empty value, meaning no wallpaper.
    if (self)
        setCurrent(value.value_or(QString()));
}

QCoro::QmlTask GlobalWallpaperController::choose(const QString &value)
{
    return asQml([](QPointer<GlobalWallpaperController> self, QString value) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->store(value);
    }(this, value));
}

QCoro::Task<bool> GlobalWallpaperController::store(QString value)
{
    QPointer<GlobalWallpaperController> self(this);
    try {
        const QString key = Wallpapers::kGlobalKey;
        SettingsAccess &settings = m_deps.settings();
        // No wallpaper is kept as an absent key, not as an empty string; read() turns the absence
        // back into an empty value.
        if (value.isEmpty())
            co_await settings.remove(key);
        else
            co_await settings.setString(key, value);
    } catch (const std::exception &e) {
        qCDebug(lcWallpaper) << "global wallpaper not stored:" << e.what();
        co_return false;
    }
    if (self)
        setCurrent(value);
    // Reached only after a successful write, and sent even when the sheet's controller is gone, so
    // open chats follow the stored value.
    Q_EMIT WallpaperChanges::instance().globalChanged(self);
    co_return true;
}

QCoro::QmlTask GlobalWallpaperController::chooseFromPhotos()
{
    return asQml([](QPointer<GlobalWallpaperController> self) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        co_return co_await self->storePicked();
    }(this));
}

QCoro::Task<bool> GlobalWallpaperController::storePicked()
{
    QPointer<GlobalWallpaperController> self(this);
    std::optional<QString> path;
    try {
        auto pick = m_deps.choosePicture;
        path = co_await pick();
    } catch (const std::exception &e) {
        qCDebug(lcWallpaper) << "no picture chosen:" << e.what();
    }
    // A cancelled picker, a failed one and a closed sheet all end here with nothing stored.
    if (!self || !path)
        co_return false;
    QString value = Wallpapers::kCustomPrefix + *path;
    const bool stored = co_await store(std::move(value));
    // True needs both the write and a living controller; a picture can therefore be stored
    // although the result is false.
    co_return (stored && self);
}

} // namespace nolu
