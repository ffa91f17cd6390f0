#pragma once

#include <QByteArray>
#include <deque>

namespace tesslane {

// Bytes a connection still has to send, in order, each text cut into pieces of its own size so a
// piece goes out in one write call whenever the kernel has room for it.
class TSocketOutput {
  public:
    struct Result {
        int error = 0;          // 0 all sent, EAGAIN kernel full, else the errno that stopped it
        qsizetype written = 0;  // bytes the kernel took during this call
    };

    void Append(const QByteArray& text, qsizetype pieceSize);
    bool Empty() const { return texts_.empty(); }
    void Clear() { texts_.clear(); }

    Result WriteTo(int fd);

  private:
    struct Pending {
        QByteArray text;
        qsizetype pieceSize;
        qsizetype sent;
    };
    std::deque<Pending> texts_;
};

}  // namespace tesslane
