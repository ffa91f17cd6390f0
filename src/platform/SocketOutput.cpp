#include "platform/SocketOutput.h"

#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace tesslane {

namespace {

// Texts handed to the kernel in one gathered write: a reply in pieces of 10 bytes would otherwise
// cost one system call, and on loopback one segment, per piece.
constexpr std::size_t kRunsPerWrite = 64;

}  // namespace

qsizetype TOutputLedger::Cost(const QByteArray& text) const {
    return texts_.contains(text.constData()) ? 0 : text.size();
}

void TOutputLedger::Hold(const QByteArray& text) {
    const auto [it, added] = texts_.try_emplace(text.constData(), Entry{text.size(), 0});
    ++it->second.holders;
    if (added) bytes_ += text.size();
}

void TOutputLedger::Release(const QByteArray& text) {
    const auto it = texts_.find(text.constData());
    if (it == texts_.end() || --it->second.holders > 0) return;
    bytes_ -= it->second.size;
    texts_.erase(it);
}

void TSocketOutput::Append(const QByteArray& text, qsizetype pieceSize) {
    if (text.isEmpty()) return;
    texts_.push_back({text, pieceSize > 0 ? pieceSize : text.size(), 0});
    if (ledger_) ledger_->Hold(text);
}

void TSocketOutput::Clear() {
    if (ledger_)
        for (const Pending& pending : texts_) ledger_->Release(pending.text);
    texts_.clear();
}

void TSocketOutput::TakeFrom(TSocketOutput& other) {
    for (Pending& pending : other.texts_) {
        if (other.ledger_) other.ledger_->Release(pending.text);
        if (ledger_) ledger_->Hold(pending.text);
        texts_.push_back(std::move(pending));
    }
    other.texts_.clear();
}

qsizetype TSocketOutput::Unsent() const {
    qsizetype unsent = 0;
    for (const Pending& pending : texts_) unsent += pending.text.size() - pending.sent;
    return unsent;
}

std::size_t TSocketOutput::Gather(iovec* pieces, std::size_t capacity) const {
    std::size_t count = 0;
    for (const Pending& pending : texts_) {
        // After a short write only the rest of that piece comes first, so pieces keep their bounds.
        qsizetype offset = pending.sent;
        while (offset < pending.text.size() && count < capacity) {
            // With 25 bytes in pieces of 10 and 13 sent, 7 bytes finish the second piece and the
            // last 5 follow.
            const qsizetype pieceLeft = pending.pieceSize - offset % pending.pieceSize;
            const qsizetype length = std::min(pieceLeft, pending.text.size() - offset);
            pieces[count++] = {const_cast<char*>(pending.text.constData() + offset),
                               static_cast<std::size_t>(length)};
            offset += length;
        }
        if (count == capacity) break;
    }
    return count;
}

std::size_t TSocketOutput::GatherRuns(iovec* runs, std::size_t capacity) const {
    std::size_t count = 0;
    for (const Pending& pending : texts_) {
        if (count == capacity) break;
        // Not empty, since Consume removes a text once its last byte is sent.
        runs[count++] = {const_cast<char*>(pending.text.constData() + pending.sent),
                         static_cast<std::size_t>(pending.text.size() - pending.sent)};
    }
    return count;
}

void TSocketOutput::Consume(qsizetype written) {
    while (written > 0 && !texts_.empty()) {
        Pending& front = texts_.front();
        const qsizetype taken = std::min(written, front.text.size() - front.sent);
        front.sent += taken;
        written -= taken;
        if (front.sent == front.text.size()) {
            if (ledger_) ledger_->Release(front.text);
            texts_.erase(texts_.begin());
        }
    }
}

TSocketOutput::Result TSocketOutput::WriteTo(int fd, bool more) {
    Result result;
    // Filled before use, so not cleared: clearing it cost more than the write itself.
    std::array<iovec, kRunsPerWrite> runs;
    while (!texts_.empty()) {
        msghdr message{};
        message.msg_iov = runs.data();
        message.msg_iovlen = GatherRuns(runs.data(), runs.size());
        std::size_t offered = 0;
        for (std::size_t i = 0; i < message.msg_iovlen; ++i) offered += runs[i].iov_len;
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a signal that
        // could end the process.
        const ssize_t n =
            ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno == EWOULDBLOCK ? EAGAIN : errno;
            return result;
        }
        Consume(n);
        result.written += n;
        // A short count means the kernel has no more room, so another call is spared. A full count
        // goes round again for texts beyond the first 64.
        if (static_cast<std::size_t>(n) < offered) {
            result.error = EAGAIN;
            return result;
        }
    }
    return result;
}

TSocketOutput::Result TSocketOutput::WriteEach(const PieceWriter& write) {
    Result result;
    iovec piece{};
    while (!texts_.empty() && Gather(&piece, 1) == 1) {
        int error = 0;
        const qsizetype n = write(static_cast<const char*>(piece.iov_base),
                                  static_cast<qsizetype>(piece.iov_len), error);
        // Nothing is consumed here, so the next call offers the same bytes again. A writer that
        // gives no error is taken to be full.
        if (n <= 0) {
            result.error = error != 0 ? error : EAGAIN;
            return result;
        }
        Consume(n);
        result.written += n;
    }
    return result;
}

}  // namespace tesslane
