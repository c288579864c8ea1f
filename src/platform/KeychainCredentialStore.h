#pragma once
// Credential store over QtKeychain: the Secret Service (gnome-keyring, KWallet)
// on Linux. Entries are kept under the application's name as service. There
// is no fallback to a plain file: when no keyring answers, the calls fail.

#include "platform/core/Services.h"

class KeychainCredentialStore final : public CredentialStore {
public:
    // service: empty means the application's name.
    explicit KeychainCredentialStore(QString service = {});

    QCoro::Task<CredentialResult> read(QString key) override;
    QCoro::Task<CredentialResult> write(QString key, QString value) override;
    QCoro::Task<CredentialResult> remove(QString key) override;

    QString service() const;

private:
    QString _service;
};
