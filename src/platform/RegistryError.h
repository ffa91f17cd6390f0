#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace tesslane {

// Raised by the registry with the platform's own texts ("Invalid data type for '%s'", ...).
// Every event handler's entry catches it and shows Text() in a message box.
class ERegistryException : public std::runtime_error {
  public:
    explicit ERegistryException(const QByteArray& text) : std::runtime_error(text.toStdString()) {}
    QString Text() const { return QString::fromLocal8Bit(what()); }
};

}  // namespace tesslane
