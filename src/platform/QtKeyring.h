#pragma once

#include <QString>

#include "platform/Keyring.h"

namespace tesslane {

// The Secret Service through QtKeychain, under the service name "Tesslane". QtKeychain keeps one
// text per key: the entry's attributes name the service and the key.
class TQtKeyring final : public IKeyring {
  public:
    void Read(const QString& key, QObject* context, Callback done) override;
    void Write(const QString& key, const QByteArray& secret, QObject* context,
               Callback done) override;
    void Remove(const QString& key, QObject* context, Callback done) override;
    void Probe(QObject* context, std::function<void(bool answered)> done) override;

  private:
    static void FailIfLocked(const QString& key, QObject* context, Callback done);
};

}  // namespace tesslane
