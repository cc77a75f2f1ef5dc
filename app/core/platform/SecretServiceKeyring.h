#pragma once

// The secret store's key in the Secret Service (libsecret), as one item of a
// schema whose attributes are the application's name and the key's purpose.
// Never prompts: a locked collection is reported as Locked. Linux only.

#ifndef _WIN32
#include "core/platform/KeyVault.h"

namespace nolu {

class SecretServiceKeyring : public KeyVault {
public:
    static constexpr const char *kSchemaName = "org.nolu.Messenger.StoreKey";
    static constexpr const char *kPurpose = "secret-store-key";

    // `applicationName` empty means the product name of the version block.
    explicit SecretServiceKeyring(QString applicationName = {});

    KeyVaultAnswer lookup() override;
    KeyVaultAnswer store(const QByteArray &key) override;
    QString describe() const override;
    // Removes the item (tests and sign-out tools); true when none is left.
    bool clear();

private:
    QByteArray m_application;
};

} // namespace nolu
#endif
