#pragma once

#include <QDateTime>

namespace tesslane {

class IClock {
  public:
    virtual ~IClock() = default;
    virtual QDateTime Now() const = 0;  // local time
};

class TSystemClock final : public IClock {
  public:
    QDateTime Now() const override { return QDateTime::currentDateTime(); }
};

}  // namespace tesslane
