#pragma once

// AES-256-GCM under a per-user 32-byte key. Output: version byte, 12-byte
// nonce, cipher text, 16-byte tag.
//
// With a vault (the Secret Service) the key lives there. Where no vault
// answers, the key lives in a file only its owner can read (0600), and the
// protector says so once in the log. A key found in that file moves into the
// vault on the first use where one answers; the file is deleted only after
// the key reads back from the vault. Without a vault only the file is used.
// The key is resolved once and then kept in memory for the protector's life.
//
// The vault may hang on the session bus, so the application asks it only
// through prepare(), on a worker thread. A vault that did not answer there
// is not asked again by protect() or unprotect(): they go on from that
// answer (the key file, or KeyUnavailableError) without touching the bus.
// Only a protector never prepared asks the vault from those calls itself.

#include "core/platform/DataProtector.h"
#include "core/platform/KeyVault.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace nolu {

class KeyFileDataProtector : public DataProtector {
public:
    explicit KeyFileDataProtector(std::function<QString()> keyFilePath, std::shared_ptr<KeyVault> vault = {});
    QByteArray protect(const QByteArray &plain) override;
    QByteArray unprotect(const QByteArray &sealed) override;
    bool needsPreparation() const override;
    void prepare() override;

private:
    enum class Create {
        Never,
        WhenVaultAnswers,
        Always
    };
    QByteArray key(Create create);
    QByteArray resolve(Create create);
    QByteArray keyFromVault(const QString &path, const QByteArray &fileKey, Create create);
    QByteArray fallBackToFile(const QString &path, const QByteArray &fileKey, Create create, const QString &reason);
    void moveIntoVault(const QString &path, const QByteArray &fileKey);

    std::function<QString()> m_keyFilePath;
    std::shared_ptr<KeyVault> m_vault;
    mutable std::mutex m_mutex;
    QByteArray m_key;
    // The vault's last answer when it gave no key (locked, gone, failed).
    std::optional<KeyVaultAnswer> m_unanswered;
    bool m_fallbackLogged = false;
};

} // namespace nolu
