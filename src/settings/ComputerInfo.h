#pragma once

#include <QByteArray>
#include <QObject>
#include <cstdint>

namespace tesslane {

class ISystemFacts;

// The user, machine and system version, gathered once when created and fixed for the run.
class TComputerInfo : public QObject {
    Q_OBJECT
  public:
    TComputerInfo(const ISystemFacts& system, QObject* owner);

    const QByteArray& ComputerName() const { return computerName_; }
    std::int32_t OemID() const { return oemId_; }
    std::uint16_t ProcessorArchitecture() const { return processorArchitecture_; }
    const QByteArray& LoginName() const { return loginName_; }
    std::int32_t OsVersionHi() const { return osVersionHi_; }
    std::int32_t OsVersionLo() const { return osVersionLo_; }
    std::int32_t BuildVersion() const { return buildVersion_; }
    std::int32_t PlatformID() const { return platformId_; }
    const QByteArray& PlatformString() const { return platformString_; }
    // True on success: the computer name or the version was obtained.
    bool InitError() const { return initError_; }
    // True on success: the user name was obtained.
    bool UsrNameError() const { return usrNameError_; }

  private:
    QByteArray computerName_;
    std::int32_t oemId_ = 0;
    std::uint16_t processorArchitecture_ = 0;
    QByteArray loginName_;
    std::int32_t osVersionHi_ = 0;
    std::int32_t osVersionLo_ = 0;
    std::int32_t buildVersion_ = 0;
    std::int32_t platformId_ = 0;
    QByteArray platformString_;
    bool initError_ = false;
    bool usrNameError_ = false;
};

QByteArray PlatformStringFor(std::int32_t platformId, const QByteArray& kernelName);

}  // namespace tesslane
