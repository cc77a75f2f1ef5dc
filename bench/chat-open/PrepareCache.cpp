// Writes a signed-in session and a conversation's cached messages into the
// data folders named by a config file, as a client that used the chat before
// would have left them: nolu_chat_open_prepare CONFIG TOKEN USER_ID CONV_ID MESSAGES.json

#include "core/async/Async.h"
#include "core/config/AppConfig.h"
#include "core/database/LocalDb.h"
#include "core/storage/TokenStorage.h"
#include "features/chat/models/MessageModel.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>

using namespace nolu;

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 6)
        return 2;
    AppConfig::setCurrent(AppConfig::load(QString::fromLocal8Bit(argv[1])));
    const QString token = QString::fromLocal8Bit(argv[2]);
    const QString userId = QString::fromLocal8Bit(argv[3]);
    const QString conversationId = QString::fromLocal8Bit(argv[4]);
    QFile file(QString::fromLocal8Bit(argv[5]));
    if (!file.open(QIODevice::ReadOnly))
        return 3;
    QVariantList entries;
    for (const auto &v : QJsonDocument::fromJson(file.readAll()).array())
        entries << MessageModel::fromJson(v.toObject()).toJson().toVariantMap();
    try {
        async::waitFor(TokenStorage::init());
        TokenStorage storage;
        async::waitFor(storage.saveToken(token));
        async::waitFor(storage.saveUserUuid(userId));
        async::waitFor(LocalDb::init());
        async::waitFor(LocalDb::useAccount(userId));
        async::waitFor(LocalDb::saveMessages(conversationId, entries));
    } catch (const std::exception &e) {
        qWarning() << "prepare failed:" << e.what();
        return 4;
    }
    return 0;
}
