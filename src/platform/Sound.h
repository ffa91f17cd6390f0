#pragma once

#include <QByteArray>

namespace tesslane {

class ISound {
  public:
    virtual ~ISound() = default;
    // The default system sound.
    virtual void Beep() = 0;
    // Starts playing a sound file and returns at once; a file that cannot be played gives silence.
    virtual void PlayFileAsync(const QByteArray& path) = 0;
};

}  // namespace tesslane
