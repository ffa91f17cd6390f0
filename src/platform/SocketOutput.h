#pragma once

#include <QByteArray>
#include <functional>
#include <unordered_map>
#include <vector>

struct iovec;

namespace tesslane {

// The texts that the connections of one component still have to send, each counted once however
// many connections hold it: a text handed to several connections shares its bytes with them all.
class TOutputLedger {
  public:
    // What holding the text as well would add to Bytes(): nothing for one held already.
    qsizetype Cost(const QByteArray& text) const;
    void Hold(const QByteArray& text);
    void Release(const QByteArray& text);
    qsizetype Bytes() const { return bytes_; }

  private:
    struct Entry {
        qsizetype size;
        int holders;
    };
    std::unordered_map<const char*, Entry> texts_;
    qsizetype bytes_ = 0;
};

// Bytes a connection still has to send, in order, each text cut into pieces of its own size. The
// pending pieces go to the kernel together, in one gathered write call. With a ledger, the texts
// are counted in it while they are held.
class TSocketOutput {
  public:
    struct Result {
        int error = 0;          // 0 all sent, EAGAIN kernel full, else the errno that stopped it
        qsizetype written = 0;  // bytes the kernel took during this call
    };

    TSocketOutput() = default;
    explicit TSocketOutput(TOutputLedger* ledger) : ledger_(ledger) {}
    ~TSocketOutput() { Clear(); }
    TSocketOutput(const TSocketOutput&) = delete;
    TSocketOutput& operator=(const TSocketOutput&) = delete;

    void Append(const QByteArray& text, qsizetype pieceSize);
    bool Empty() const { return texts_.empty(); }
    void Clear();
    // Appends what other holds, in order, and leaves it empty; the texts move to this ledger.
    void TakeFrom(TSocketOutput& other);
    // The bytes not yet written.
    qsizetype Unsent() const;

    // more: the connection's close follows at once, so the kernel may hold the last bytes for
    // it and send them with the end in one segment.
    Result WriteTo(int fd, bool more = false);
    // The pending pieces one at a time, in order, through write: it returns the bytes it took, or
    // 0 with the error set (EAGAIN: offer the same bytes again later).
    using PieceWriter = std::function<qsizetype(const char* data, qsizetype size, int& error)>;
    Result WriteEach(const PieceWriter& write);

  private:
    struct Pending {
        QByteArray text;
        qsizetype pieceSize;
        qsizetype sent;
    };
    // Fills pieces with what is pending, in order, piece by piece; returns how many it filled.
    std::size_t Gather(iovec* pieces, std::size_t capacity) const;
    // The same, each text's rest as one run: on a stream the pieces' bounds make no difference to
    // the bytes, and one run costs the kernel one copy instead of one per piece.
    std::size_t GatherRuns(iovec* runs, std::size_t capacity) const;
    // Drops the first written bytes.
    void Consume(qsizetype written);

    TOutputLedger* ledger_ = nullptr;
    // Rarely more than one or two: a vector costs nothing until the first text, where a deque
    // allocates at once, for every connection.
    std::vector<Pending> texts_;
};

}  // namespace tesslane
