#pragma once

// A private data folder, a fake data protector and a clean memory copy for
// tests of the API client, the stores and the sign-in state.

#include "core/config/AppConfig.h"
#include "core/di/Container.h"
#include "core/platform/FakeDataProtector.h"
#include "core/storage/TokenStorage.h"

#include <QTemporaryDir>

#include <memory>

namespace nolu::test {

class ApiTestEnv {
public:
    explicit ApiTestEnv(const QString &apiOrigin = QStringLiteral("http://127.0.0.1:9"))
    {
        AppConfig config;
        config.apiOrigin = apiOrigin;
        // Never the hosted database: a shell that signs in follows its call inbox.
        config.rtdbBaseUrl = QStringLiteral("http://127.0.0.1:9");
        config.appDataDir = m_dir.path() + QStringLiteral("/appdata");
        config.documentsDir = m_dir.path() + QStringLiteral("/documents");
        AppConfig::setCurrent(config);
        auto fake = std::make_unique<FakeDataProtector>();
        protector = fake.get();
        Container::instance().clear();
        Container::instance().override<DataProtector>(std::move(fake));
        TokenStorage::resetForTests();
    }
    ~ApiTestEnv()
    {
        Container::instance().clear();
        TokenStorage::resetForTests();
        AppConfig::setCurrent(AppConfig{});
    }
    QString dataDir() const { return AppConfig::current().appDataDir; }

    FakeDataProtector *protector = nullptr;

private:
    QTemporaryDir m_dir;
};

} // namespace nolu::test
