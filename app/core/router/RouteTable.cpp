#include "core/router/RouteTable.h"

#include "core/router/Routes.h"

#include <QUrl>

namespace nolu {

QString Routes::encodeSegment(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

namespace {

// An extra's text form ("a number becomes its decimal digits"); none for null.
std::optional<QString> textOf(const QVariantMap &extras, const QString &key)
{
    const auto it = extras.constFind(key);
    if (it == extras.constEnd() || !it->isValid() || it->isNull())
        return std::nullopt;
    return it->toString();
}

QVariant textOrNull(const QVariantMap &extras, const QString &key)
{
    const auto v = textOf(extras, key);
    return v ? QVariant(*v) : QVariant();
}

// Only a real boolean counts: the text "true" is not a boolean true.
bool isBoolTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

std::optional<bool> boolOf(const QVariantMap &extras, const QString &key)
{
    const auto v = extras.value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

QVariantMap none(const RouteContext &)
{
    return {};
}

QVariantMap chatArguments(const RouteContext &c)
{
    const auto &x = c.extras;
    const QString conversationId = c.param(QStringLiteral("conversationId"));

    const auto qIsGroup = c.queryValue(QStringLiteral("isGroup"));
    const QVariant isGroupUnderscore = x.value(QStringLiteral("is_group"));
    const bool isGroup = (qIsGroup && (*qIsGroup == u"1" || *qIsGroup == u"true"))
                         || isBoolTrue(x.value(QStringLiteral("isGroup")))
                         || (isGroupUnderscore.typeId() == QMetaType::QString && isGroupUnderscore.toString() == u"1")
                         || isBoolTrue(isGroupUnderscore);

    const bool isSavedMessages = isBoolTrue(x.value(QStringLiteral("isSavedMessages")))
                                 || textOf(x, QStringLiteral("type")) == QStringLiteral("saved_messages")
                                 || c.queryValue(QStringLiteral("isSavedMessages")) == QStringLiteral("true");

    QString name;
    if (auto v = textOf(x, QStringLiteral("name")))
        name = *v;
    else if (auto q = c.queryValue(QStringLiteral("name")))
        name = *q;
    else
        name = isSavedMessages ? QStringLiteral("Saved Messages") : QStringLiteral("Chat");

    QVariant avatar;
    if (auto v = textOf(x, QStringLiteral("avatar")))
        avatar = *v;
    else if (auto q = c.queryValue(QStringLiteral("avatar")))
        avatar = *q;

    QVariant groupId = textOrNull(x, QStringLiteral("groupId"));
    if (groupId.isNull() && isGroup)
        groupId = conversationId;

    return {
        {QStringLiteral("conversationId"), conversationId},
        {QStringLiteral("name"), name},
        {QStringLiteral("avatar"), avatar},
        {QStringLiteral("otherUserId"), textOrNull(x, QStringLiteral("otherUserId"))},
        {QStringLiteral("isGroup"), isGroup},
        {QStringLiteral("isSavedMessages"), isSavedMessages},
        {QStringLiteral("groupId"), groupId},
        {QStringLiteral("embedded"), false},
    };
}

QVariantMap twoFactorArguments(const RouteContext &c)
{
    return {
        {QStringLiteral("pendingToken"), textOrNull(c.extras, QStringLiteral("pending_token"))},
        {QStringLiteral("email"), textOrNull(c.extras, QStringLiteral("email"))},
        {QStringLiteral("phone"), textOrNull(c.extras, QStringLiteral("phone"))},
        {QStringLiteral("isSetup"), isBoolTrue(c.extras.value(QStringLiteral("is_setup")))},
    };
}

QVariantMap incomingCallArguments(const RouteContext &c)
{
    const auto &x = c.extras;
    auto textOr = [&](const char *key, const QString &fallback) {
        return textOf(x, QLatin1String(key)).value_or(fallback);
    };
    return {
        {QStringLiteral("callId"), c.param(QStringLiteral("callId"))},
        {QStringLiteral("callType"), textOr("call_type", QStringLiteral("audio"))},
        {QStringLiteral("callerId"), textOr("caller_id", QString())},
        {QStringLiteral("callerName"), textOr("caller_name", QStringLiteral("Unknown"))},
        {QStringLiteral("callerAvatar"), textOr("caller_avatar", QString())},
        {QStringLiteral("sdpOffer"), textOr("sdp_offer", QString())},
    };
}

QVariantMap groupCallArguments(const RouteContext &c)
{
    const auto &x = c.extras;
    const QString groupName = textOf(x, QStringLiteral("group_name"))
                                  .value_or(textOf(x, QStringLiteral("groupName")).value_or(QStringLiteral("Group Call")));
    QVariant groupAvatar = textOrNull(x, QStringLiteral("group_avatar"));
    if (groupAvatar.isNull())
        groupAvatar = textOrNull(x, QStringLiteral("groupAvatar"));
    const bool video = boolOf(x, QStringLiteral("video")).value_or(boolOf(x, QStringLiteral("isVideo")).value_or(false));
    QVariantMap arguments{
        {QStringLiteral("callId"), c.param(QStringLiteral("callId"))},
        {QStringLiteral("groupName"), groupName},
        {QStringLiteral("groupAvatar"), groupAvatar},
        {QStringLiteral("isVideo"), video},
    };
    // The group's chat, so the screen hides a locked group's name and photo.
    if (const auto id = textOf(x, QStringLiteral("conversation_id")); id && !id->isEmpty())
        arguments.insert(QStringLiteral("conversationId"), *id);
    return arguments;
}

QVariantMap paramArgument(const RouteContext &c, const QString &name)
{
    return {{name, c.param(name)}};
}

// Matches encoded segments against a pattern; parameters are decoded and must
// not be empty.
bool matchPattern(const QStringList &patternSegments, const QStringList &segments, QHash<QString, QString> &params)
{
    if (patternSegments.size() != segments.size())
        return false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString &p = patternSegments.at(i);
        if (p.startsWith(u':')) {
            if (segments.at(i).isEmpty())
                return false;
            params.insert(p.mid(1), QUrl::fromPercentEncoding(segments.at(i).toUtf8()));
        } else if (p != segments.at(i)) {
            return false;
        }
    }
    return true;
}

QStringList splitPath(const QString &path)
{
    if (path == u"/")
        return {};
    auto parts = path.split(u'/');
    parts.removeFirst(); // before the leading "/"
    return parts;
}

} // namespace

ParsedLocation ParsedLocation::parse(const QString &location)
{
    ParsedLocation p;
    p.full = location;
    QString rest = location;
    const auto hash = rest.indexOf(u'#');
    if (hash >= 0)
        rest.truncate(hash);
    const auto q = rest.indexOf(u'?');
    p.path = q >= 0 ? rest.left(q) : rest;
    if (q >= 0)
        p.query = QUrlQuery(rest.mid(q + 1));
    p.segments = p.path.startsWith(u'/') ? splitPath(p.path) : QStringList{QString()};
    return p;
}

std::optional<QString> RouteContext::queryValue(const QString &key) const
{
    if (!query.hasQueryItem(key))
        return std::nullopt;
    return query.queryItemValue(key, QUrl::FullyDecoded);
}

const std::vector<RouteDef> &RouteTable::routes()
{
    static const std::vector<RouteDef> table = [] {
        auto r = [](const char *pattern, const char *screen, const char *folder,
                    std::function<QVariantMap(const RouteContext &)> args = none) {
            return RouteDef{QLatin1String(pattern), QLatin1String(screen),
                            QStringLiteral("features/%1/screens/%2.qml").arg(QLatin1String(folder), QLatin1String(screen)),
                            std::move(args)};
        };
        return std::vector<RouteDef>{
            r("/", "SplashScreen", "auth"),
            r("/welcome", "WelcomeScreen", "auth"),
            r("/auth/desktop-link", "DesktopQrLinkScreen", "auth"),
            r("/login", "LoginScreen", "auth"),
            r("/register", "RegisterScreen", "auth"),
            r("/join", "RegisterScreen", "auth"),
            r("/invite", "RegisterScreen", "auth"),
            r("/home", "HomeScreen", "conversations"),
            r("/chat/:conversationId", "ChatScreen", "chat", chatArguments),
            r("/search", "SearchScreen", "contacts"),
            r("/groups/create", "CreateGroupScreen", "groups"),
            r("/groups/:groupId", "GroupInfoScreen", "groups",
              [](const RouteContext &c) { return paramArgument(c, QStringLiteral("groupId")); }),
            r("/profile", "ProfileScreen", "profile"),
            r("/profile/:userId", "UserDetailScreen", "profile",
              [](const RouteContext &c) { return paramArgument(c, QStringLiteral("userId")); }),
            r("/settings", "SettingsScreen", "settings"),
            r("/settings/privacy", "PrivacyScreen", "settings"),
            r("/settings/change-password", "ChangePasswordScreen", "settings"),
            r("/settings/notifications", "NotificationsSettingsScreen", "settings"),
            r("/settings/storage", "StorageScreen", "settings"),
            r("/settings/about", "AboutScreen", "settings"),
            r("/settings/help", "HelpSupportScreen", "settings"),
            r("/settings/change-email", "ChangeEmailScreen", "settings"),
            r("/locked-chats", "LockedChatsScreen", "conversations"),
            r("/auth/2fa-methods", "TwoFactorMethodScreen", "auth", twoFactorArguments),
            r("/auth/2fa", "TwoFactorScreen", "auth", twoFactorArguments),
            r("/call/:callId", "CallScreen", "calls"),
            r("/incoming-call/:callId", "IncomingCallScreen", "calls", incomingCallArguments),
            r("/group-call/:callId", "GroupCallScreen", "calls", groupCallArguments),
            r("/qr-scanner", "QrScannerScreen", "chat"),
            r("/settings/linked-devices", "LinkedDevicesScreen", "settings"),
        };
    }();
    return table;
}

RouteMatch RouteTable::match(const QString &location, const QVariantMap &extras)
{
    const auto parsed = ParsedLocation::parse(location);
    for (const auto &route : routes()) {
        RouteContext context;
        if (!matchPattern(splitPath(route.pattern), parsed.segments, context.params))
            continue;
        context.query = parsed.query;
        context.extras = extras;
        context.location = location;
        return RouteMatch{location, route.screen, route.file, route.arguments(context), false};
    }
    return notFound(location);
}

std::optional<QString> RouteTable::redirect(AuthKind kind, const QString &path)
{
    if (!isSettled(kind))
        return std::nullopt;
    const bool signedIn = kind == AuthKind::Authenticated;
    if (path == u"/")
        return signedIn ? QStringLiteral("/home") : QStringLiteral("/auth/desktop-link");
    const bool isPublic = kPublicRoutes.contains(path);
    if (!signedIn && !isPublic)
        return QStringLiteral("/auth/desktop-link");
    if (signedIn && isPublic)
        return QStringLiteral("/home");
    return std::nullopt;
}

QString RouteTable::notFoundText(const QString &location)
{
    return QStringLiteral("Page not found: ") + location;
}

RouteMatch RouteTable::notFound(const QString &location)
{
    return RouteMatch{location,
                      QStringLiteral("NotFoundScreen"),
                      QStringLiteral("app/NotFoundScreen.qml"),
                      {{QStringLiteral("location"), location}, {QStringLiteral("message"), notFoundText(location)}},
                      true};
}

} // namespace nolu
