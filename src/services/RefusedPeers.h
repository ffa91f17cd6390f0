#pragma once

#include <QByteArray>
#include <QDateTime>
#include <cstddef>
#include <vector>

namespace tesslane {

// The peers whose last finger session ended because they sent nothing, each refused for a while
// after it, so one silent peer that connects again and again cannot keep the one session. Few
// are ever held (one such end per idle limit), and never more than kMaxPeers, the oldest
// forgotten first, so a peer with many addresses cannot make it grow.
class TRefusedPeers {
  public:
    static constexpr qint64 kRefusalMs = 60 * 1000;
    static constexpr std::size_t kMaxPeers = 64;

    void Remember(const QByteArray& address, const QDateTime& now);
    // Less than kRefusalMs have passed since its silent end; a clock set back before it ends
    // the refusal. Peers no longer refused are forgotten.
    bool Refuses(const QByteArray& address, const QDateTime& now);
    std::size_t Size() const { return peers_.size(); }
    bool Empty() const { return peers_.empty(); }

  private:
    struct TPeer {
        QByteArray address;
        qint64 since = 0;  // ms since the epoch
    };
    static bool Refusing(const TPeer& peer, qint64 now);

    std::vector<TPeer> peers_;  // oldest first
};

}  // namespace tesslane
