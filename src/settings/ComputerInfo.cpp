/*
 * Copies the system's facts into the object once, in the constructor, and turns the platform
 * number into a text to show. A query that can fail returns an optional, and on failure its field
 * keeps the default while the matching flag stays as it was.
 */
#include "settings/ComputerInfo.h"

#include "platform/SystemFacts.h"

namespace tesslane {

QByteArray PlatformStringFor(std::int32_t platformId, const QByteArray& kernelName) {
    switch (platformId) {
        case 0:
            return QByteArrayLiteral("Windows 3.1 with Win32s");
        case 1:
            return QByteArrayLiteral("Windows 95");
        case 2:
            return QByteArrayLiteral("Windows NT");
        case ISystemFacts::kPosixPlatform:
            return kernelName.isEmpty() ? QByteArrayLiteral("Unknown") : kernelName;
        default:
            return QByteArrayLiteral("Unknown");
    }
}

namespace {

// Texts end at the first NUL, as the system's buffers did.
QByteArray UpToNul(const QByteArray& text) {
    // A text without a NUL is kept whole.
    const qsizetype nul = text.indexOf('\0');
    return nul < 0 ? text : text.left(nul);
}

}  // namespace

TComputerInfo::TComputerInfo(const ISystemFacts& system, QObject* owner) : QObject(owner) {
    setObjectName(QStringLiteral("ComputerInfo"));
    if (const auto user = system.UserName()) {
        usrNameError_ = true;
        loginName_ = UpToNul(*user);
    }
    if (const auto computer = system.ComputerName()) {
        // Set by the computer name or by the version, so true does not promise that both were
        // obtained.
        initError_ = true;
        computerName_ = UpToNul(*computer);
    }
    oemId_ = system.OemId();
    // Going through the unsigned type gives negative ids a defined result: -1 becomes 65535.
    processorArchitecture_ =
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(oemId_) & 0xFFFFu);
    // On failure the numbers stay 0, which is also a platform id, so the text is what tells the
    // two cases apart.
    if (const auto version = system.Version()) {
        initError_ = true;
        osVersionHi_ = version->major;
        osVersionLo_ = version->minor;
        buildVersion_ = version->build;
        platformId_ = version->platformId;
        platformString_ = PlatformStringFor(platformId_, version->kernelName);
    } else {
        // Nothing is known of the version: say so rather than name a platform.
        platformString_ = PlatformStringFor(-1, {});
    }
}

}  // namespace tesslane
