#include "platform/SocketOutput.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace tesslane {

void TSocketOutput::Append(const QByteArray& text, qsizetype pieceSize) {
    if (text.isEmpty()) return;
    texts_.push_back({text, pieceSize > 0 ? pieceSize : text.size(), 0});
}

TSocketOutput::Result TSocketOutput::WriteTo(int fd) {
    Result result;
    while (!texts_.empty()) {
        Pending& front = texts_.front();
        // After a short write only the rest of that piece goes next, so pieces keep their bounds.
        const qsizetype pieceLeft = front.pieceSize - front.sent % front.pieceSize;
        const qsizetype length = std::min(pieceLeft, front.text.size() - front.sent);
        const ssize_t n = ::send(fd, front.text.constData() + front.sent,
                                 static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno == EWOULDBLOCK ? EAGAIN : errno;
            return result;
        }
        front.sent += n;
        result.written += n;
        if (front.sent == front.text.size())
            texts_.pop_front();
        else if (n < length) {
            result.error = EAGAIN;
            return result;
        }
    }
    return result;
}

}  // namespace tesslane
