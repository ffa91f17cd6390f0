#pragma once

#include <QByteArray>

namespace tesslane {

// The program tells socket failures apart by WinSock numbers, so every failure is reported as one.
// Codes 10000..11999 are WinSock's own (10000 + the BSD errno number, plus the resolver's
// 11001..11004). An errno with no WinSock counterpart becomes wsa::ErrnoFallbackBase (20000) +
// errno: WinSock's numbering follows BSD, so adding Linux errno values to 10000 would collide with
// codes that mean something else (Linux EDEADLK 35 would read as 10035 "would block").
// wsa::TlsFailed (30000), beyond both ranges, is a TLS handshake, certificate check or TLS session
// that failed; its event carries the TLS library's reason instead of the code's text.
namespace wsa {
inline constexpr int NoError = 0;
inline constexpr int WouldBlock = 10035;
inline constexpr int InvalidArgument = 10022;
inline constexpr int MessageTooLong = 10040;
inline constexpr int AddressInUse = 10048;
inline constexpr int PermissionDenied = 10013;
inline constexpr int ConnectionReset = 10054;
inline constexpr int ConnectionRefused = 10061;
inline constexpr int NotConnected = 10057;
inline constexpr int HostNotFound = 11001;
inline constexpr int TryAgain = 11002;
inline constexpr int ErrnoFallbackBase = 20000;
inline constexpr int TlsFailed = 30000;
}  // namespace wsa

// errno -> WinSock code; 0 stays 0.
int WinsockCode(int posixErrno);

// A short English text for a code from WinsockCode or the resolver codes 11001..11004; fallback
// codes give the C library's English description of the errno; unknown codes "Unknown error N".
QByteArray WinsockText(int code);

}  // namespace tesslane
