/*
 * Mirrors the signed-in user and the theme mode for the settings hub and forwards its actions to
 * the shared services. User fields are copied on each auth state change, whereas the two switches
 * read the theme notifier directly and keep nothing here.
 */
#include "features/settings/ui/hub/SettingsHubController.h"

#include "core/async/Async.h"
#include "core/services/invite/InviteService.h"
#include "core/theme/ThemeNotifier.h"
#include "core/ui/SnackBarHost.h"
#include "features/auth/state/AuthNotifier.h"
#include "features/settings/data/update/PackageInfo.h"

#include <QPointer>

namespace nolu {

SettingsHubController::SettingsHubController(QObject *parent) : QObject(parent)
{
    // The signals report only later changes, so the first values are fetched by hand.
    refreshUser();
    connect(&authProvider(), &AuthNotifier::stateChanged, this, &SettingsHubController::refreshUser);
    connect(&themeProvider(), &ThemeNotifier::modeChanged, this, &SettingsHubController::themeChanged);
    const QString name = PackageInfo::current().versionName;
    // An empty version name leaves the "..." placeholder; "1.2.3" becomes "v1.2.3".
    if (!name.isEmpty())
        m_versionLabel = QLatin1Char('v') + name;
}

void SettingsHubController::refreshUser()
{
    const std::optional<UserModel> user = currentUserProvider();
    m_displayName = user ? user->displayName : QString();
    const QString phone = user ? user->phoneNumber.value_or(QString()) : QString();
    // The phone number wins over the username. Without either, or with nobody signed in, a bare
    // "@" remains.
    m_subtitle = !phone.isEmpty() ? phone : QLatin1Char('@') + (user ? user->username.value_or(QString()) : QString());
    m_about = user ? user->about.value_or(QString()) : QString();
    m_photo = user ? user->profilePhoto.value_or(QString()) : QString();
    // One signal serves four properties, so it follows the last assignment.
    Q_EMIT userChanged();
}

bool SettingsHubController::darkMode() const
{
    // False while following the system, even if the system itself is dark.
    return themeProvider().mode() == ThemeNotifier::Mode::Dark;
}

bool SettingsHubController::followSystem() const
{
    return themeProvider().mode() == ThemeNotifier::Mode::System;
}

void SettingsHubController::setDarkMode(bool on)
{
    // The argument is ignored and the mode flips, so call this only for a real user change: a
    // repeated call with the same value would flip it back.
    Q_UNUSED(on);
    themeProvider().toggle();
}

void SettingsHubController::setFollowSystem(bool on)
{
    themeProvider().select(on ? ThemeNotifier::Mode::System : ThemeNotifier::Mode::Dark);
}

void SettingsHubController::inviteFriend()
{
    QPointer<SettingsHubController> self(this);
    async::spawn(
        [](QPointer<SettingsHubController> self) -> QCoro::Task<> {
            QCoro::Task<bool> inviting = InviteService::invite();
            const bool shared = co_await std::move(inviting);
            // The notice appears only on failure, and only while the hub still exists.
            if (!shared && self) {
                SnackBarSpec spec;
                spec.message = kInviteFailed;
                spec.durationMs = 4000;
                snackBarHostProvider().show(std::move(spec));
            }
        }(self),
        "SettingsScreen.invite");
}

void SettingsHubController::logout()
{
    async::spawn(authProvider().logout(), "SettingsScreen.logout");
}

} // namespace nolu
