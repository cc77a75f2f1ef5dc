#include "features/settings/ui/privacy/PrivacySettings.h"

#include "core/api/ApiClient.h"
#include "core/async/Async.h"
#include "core/theme/NoluTheme.h"
#include "core/ui/SnackBarHost.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcPrivacy, "nolu.privacy")

namespace nolu {

namespace {
const QString kLastSeen = QStringLiteral("last_seen");
const QString kProfilePhoto = QStringLiteral("profile_photo");
const QString kAbout = QStringLiteral("about");
const QString kStatus = QStringLiteral("status");
const QString kReadReceipts = QStringLiteral("read_receipts");
} // namespace

PrivacyValues PrivacyValues::fromEnvelope(const QJsonObject &envelope)
{
    PrivacyValues v;
    const QJsonObject data = envelope.value(QStringLiteral("data")).toObject();
    for (const QString &key : {kLastSeen, kProfilePhoto, kAbout, kStatus, kReadReceipts}) {
        const QJsonValue value = data.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        if (!v.set(key, value))
            break;
    }
    return v;
}

QJsonValue PrivacyValues::value(const QString &key) const
{
    if (key == kLastSeen)
        return lastSeen;
    if (key == kProfilePhoto)
        return profilePhoto;
    if (key == kAbout)
        return about;
    if (key == kStatus)
        return status;
    if (key == kReadReceipts)
        return readReceipts;
    return {};
}

bool PrivacyValues::set(const QString &key, const QJsonValue &value)
{
    if (key == kReadReceipts) {
        if (!value.isBool())
            return false;
        readReceipts = value.toBool();
        return true;
    }
    if (!value.isString())
        return false;
    if (key == kLastSeen)
        lastSeen = value.toString();
    else if (key == kProfilePhoto)
        profilePhoto = value.toString();
    else if (key == kAbout)
        about = value.toString();
    else if (key == kStatus)
        status = value.toString();
    else
        return false;
    return true;
}

PrivacyController::PrivacyController(QObject *parent) : QObject(parent) {}

QVariantList PrivacyController::choices() const
{
    auto choice = [](const char *value, const char *label) {
        return QVariantMap{{QStringLiteral("value"), QString::fromLatin1(value)},
                           {QStringLiteral("label"), QString::fromLatin1(label)}};
    };
    return {choice("everyone", "Everyone"), choice("contacts", "My Contacts"), choice("nobody", "Nobody")};
}

void PrivacyController::load()
{
    async::spawn(loadTask(), "PrivacyController::load");
}

QCoro::Task<> PrivacyController::loadTask()
{
    QPointer<PrivacyController> self(this);
    m_loading = true;
    Q_EMIT changed();
    PrivacyValues loaded;
    bool ok = true;
    try {
        loaded = PrivacyValues::fromEnvelope(co_await apiClientProvider().get(QStringLiteral("/settings/privacy")));
    } catch (const std::exception &e) {
        ok = false;
        qCDebug(lcPrivacy) << "privacy settings not loaded:" << e.what();
    }
    if (!self)
        co_return;
    if (ok) {
        m_held = loaded;
        // A change made during the load stays on screen; it is on its way.
        for (const QString &key : {kLastSeen, kProfilePhoto, kAbout, kStatus, kReadReceipts})
            if (!m_sending.value(key))
                m_shown.set(key, loaded.value(key));
    }
    m_loading = false;
    Q_EMIT changed();
}

void PrivacyController::choose(const QString &key, const QString &value)
{
    if (key == kReadReceipts || value.isEmpty())
        return;
    change(key, value);
}

void PrivacyController::setReadReceipts(bool on)
{
    change(kReadReceipts, on);
}

void PrivacyController::change(const QString &key, const QJsonValue &value)
{
    if (m_shown.value(key).isUndefined() || m_shown.value(key) == value)
        return;
    m_shown.set(key, value);
    Q_EMIT changed();
    m_waiting.insert(key, value);
    if (!m_sending.value(key))
        async::spawn(saveKey(key), "PrivacyController::save");
}

QCoro::Task<> PrivacyController::saveKey(QString key)
{
    QPointer<PrivacyController> self(this);
    m_sending.insert(key, true);
    bool failed = false;
    while (self && m_waiting.contains(key)) {
        const QJsonValue value = m_waiting.take(key);
        QJsonObject body;
        body.insert(key, value);
        try {
            co_await apiClientProvider().patch(QStringLiteral("/settings/privacy"), body);
            if (!self)
                co_return;
            m_held.set(key, value);
            failed = false;
        } catch (const std::exception &e) {
            if (!self)
                co_return;
            qCDebug(lcPrivacy) << "privacy change refused:" << key << e.what();
            failed = true;
        }
    }
    if (!self)
        co_return;
    m_sending.insert(key, false);
    if (failed) {
        // The last change did not land: show what the service holds.
        m_shown.set(key, m_held.value(key));
        Q_EMIT changed();
        SnackBarSpec notice;
        notice.message = kSaveFailed;
        notice.durationMs = 4000;
        notice.kind = QStringLiteral("error");
        notice.background = noluThemeProvider().tError();
        notice.textColor = noluThemeProvider().onError();
        snackBarHostProvider().show(notice);
    }
    Q_EMIT settled(key);
}

} // namespace nolu
