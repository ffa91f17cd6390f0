#pragma once

#include <QDateTime>
#include <limits>

namespace tesslane {

class IClock {
  public:
    virtual ~IClock() = default;
    // The local time: its date and time of day are the user's time zone's.
    virtual QDateTime Now() const = 0;
};

class TSystemClock final : public IClock {
  public:
    QDateTime Now() const override;

  private:
    // Each reading of the local time makes the C library look at the time-zone file again; a
    // zone's offset from UTC changes only on a whole minute, so one look serves the minute.
    mutable qint64 offsetMinute_ = std::numeric_limits<qint64>::min();
    mutable int offsetSeconds_ = 0;
};

}  // namespace tesslane
