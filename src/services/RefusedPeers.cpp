#include "services/RefusedPeers.h"

#include <algorithm>

namespace tesslane {

bool TRefusedPeers::Refusing(const TPeer& peer, qint64 now) {
    return now >= peer.since && now - peer.since < kRefusalMs;
}

void TRefusedPeers::Remember(const QByteArray& address, const QDateTime& now) {
    if (address.isEmpty()) return;
    const qint64 ms = now.toMSecsSinceEpoch();
    std::erase_if(peers_, [&](const TPeer& p) { return p.address == address || !Refusing(p, ms); });
    if (peers_.size() >= kMaxPeers) peers_.erase(peers_.begin());
    peers_.push_back({address, ms});
}

bool TRefusedPeers::Refuses(const QByteArray& address, const QDateTime& now) {
    const qint64 ms = now.toMSecsSinceEpoch();
    std::erase_if(peers_, [&](const TPeer& p) { return !Refusing(p, ms); });
    return !address.isEmpty() && std::any_of(peers_.begin(), peers_.end(),
                                             [&](const TPeer& p) { return p.address == address; });
}

}  // namespace tesslane
