/*
 * Translates errno values into the WinSock numbers the program knows, and those numbers into
 * English text. WinsockCode looks in the first table and moves an errno it does not find into a
 * range of its own; WinsockText looks in the second table and undoes that move for the rest. The
 * two must agree on the fallback base, and a code added to the first table needs a text in the
 * second, or it is reported as unknown.
 */
#include "platform/SocketErrors.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace tesslane {

namespace {

// One row of the errno table. Since EACCES and EPERM both give 10013, a code cannot be turned back
// into the errno it came from.
struct ErrnoCode {
    int posixErrno;
    int code;
};

// Several errno values share one WinSock code; EAGAIN and EWOULDBLOCK may be the same number.
constexpr std::array kErrnoCodes{
    ErrnoCode{EINTR, 10004},           ErrnoCode{EBADF, 10009},
    ErrnoCode{EACCES, 10013},          ErrnoCode{EPERM, 10013},
    ErrnoCode{EFAULT, 10014},          ErrnoCode{EINVAL, 10022},
    ErrnoCode{EMFILE, 10024},          ErrnoCode{ENFILE, 10024},
    ErrnoCode{EWOULDBLOCK, 10035},     ErrnoCode{EAGAIN, 10035},
    ErrnoCode{EINPROGRESS, 10036},     ErrnoCode{EALREADY, 10037},
    ErrnoCode{ENOTSOCK, 10038},        ErrnoCode{EDESTADDRREQ, 10039},
    ErrnoCode{EMSGSIZE, 10040},        ErrnoCode{EPROTOTYPE, 10041},
    ErrnoCode{ENOPROTOOPT, 10042},     ErrnoCode{EPROTONOSUPPORT, 10043},
    ErrnoCode{ESOCKTNOSUPPORT, 10044}, ErrnoCode{EOPNOTSUPP, 10045},
    ErrnoCode{EPFNOSUPPORT, 10046},    ErrnoCode{EAFNOSUPPORT, 10047},
    ErrnoCode{EADDRINUSE, 10048},      ErrnoCode{EADDRNOTAVAIL, 10049},
    ErrnoCode{ENETDOWN, 10050},        ErrnoCode{ENETUNREACH, 10051},
    ErrnoCode{ENETRESET, 10052},       ErrnoCode{ECONNABORTED, 10053},
    ErrnoCode{ECONNRESET, 10054},      ErrnoCode{ENOBUFS, 10055},
    ErrnoCode{EISCONN, 10056},         ErrnoCode{ENOTCONN, 10057},
    ErrnoCode{EPIPE, 10058},           ErrnoCode{ESHUTDOWN, 10058},
    ErrnoCode{ETOOMANYREFS, 10059},    ErrnoCode{ETIMEDOUT, 10060},
    ErrnoCode{ECONNREFUSED, 10061},    ErrnoCode{ENAMETOOLONG, 10063},
    ErrnoCode{EHOSTDOWN, 10064},       ErrnoCode{EHOSTUNREACH, 10065},
};

// The text points to a string literal, so it stays valid for the whole run.
struct CodeText {
    int code;
    const char* text;
};

// Holds a text for each code of the errno table, and also for the codes that come from no errno:
// 0, the resolver's 11001 to 11004, and the TLS failure.
constexpr std::array kCodeTexts{
    CodeText{0, "No error"},
    CodeText{10004, "Interrupted function call"},
    CodeText{10009, "Bad file descriptor"},
    CodeText{10013, "Permission denied"},
    CodeText{10014, "Bad address"},
    CodeText{10022, "Invalid argument"},
    CodeText{10024, "Too many open files"},
    CodeText{10035, "Resource temporarily unavailable"},
    CodeText{10036, "Operation now in progress"},
    CodeText{10037, "Operation already in progress"},
    CodeText{10038, "Socket operation on non-socket"},
    CodeText{10039, "Destination address required"},
    CodeText{10040, "Message too long"},
    CodeText{10041, "Protocol wrong type for socket"},
    CodeText{10042, "Bad protocol option"},
    CodeText{10043, "Protocol not supported"},
    CodeText{10044, "Socket type not supported"},
    CodeText{10045, "Operation not supported"},
    CodeText{10046, "Protocol family not supported"},
    CodeText{10047, "Address family not supported by protocol family"},
    CodeText{10048, "Address already in use"},
    CodeText{10049, "Cannot assign requested address"},
    CodeText{10050, "Network is down"},
    CodeText{10051, "Network is unreachable"},
    CodeText{10052, "Network dropped connection on reset"},
    CodeText{10053, "Software caused connection abort"},
    CodeText{10054, "Connection reset by peer"},
    CodeText{10055, "No buffer space available"},
    CodeText{10056, "Socket is already connected"},
    CodeText{10057, "Socket is not connected"},
    CodeText{10058, "Cannot send after socket shutdown"},
    CodeText{10059, "Too many references"},
    CodeText{10060, "Connection timed out"},
    CodeText{10061, "Connection refused"},
    CodeText{10063, "Name too long"},
    CodeText{10064, "Host is down"},
    CodeText{10065, "No route to host"},
    CodeText{11001, "Host not found"},
    CodeText{11002, "Non-authoritative host not found"},
    CodeText{11003, "This is a non-recoverable error"},
    CodeText{11004, "Valid name, no data record of requested type"},
    CodeText{30000, "Secure connection failed"},
};

// Far beyond any errno Linux defines, so the fallback range cannot reach another code.
constexpr int kLargestErrno = 4095;

}  // namespace

int WinsockCode(int posixErrno) {
    if (posixErrno == 0) return wsa::NoError;
    // The first match wins, so the rows for EWOULDBLOCK and EAGAIN may hold the same number
    // without harm: both give 10035.
    for (const auto& entry : kErrnoCodes) {
        if (entry.posixErrno == posixErrno) return entry.code;
    }
    // ENOENT, which is 2, has no row and becomes 20002; WinsockText later takes the 2 out again to
    // describe it.
    return wsa::ErrnoFallbackBase + posixErrno;
}

QByteArray WinsockText(int code) {
    for (const auto& entry : kCodeTexts) {
        if (entry.code == code) return QByteArray(entry.text);
    }
    // Below the base the difference is negative, so 12000 gives -8000 and ends as "Unknown error
    // 12000". For 20002 it is 2, which the C library describes. A number in the range that the
    // library does not know gives null and also falls through to the last line.
    const int posixErrno = code - wsa::ErrnoFallbackBase;
    if (posixErrno > 0 && posixErrno <= kLargestErrno) {
        // The English description, not the user's locale, like every other text here.
        if (const char* text = ::strerrordesc_np(posixErrno)) return QByteArray(text);
    }
    return QByteArrayLiteral("Unknown error ") + QByteArray::number(code);
}

}  // namespace tesslane
