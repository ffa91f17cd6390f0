/*
 * Declares the finger client's widget, which a parent may own.
 */
#pragma once

#include <QWidget>

namespace tesslane {

class TFingerForm : public QWidget {
    Q_OBJECT
  public:
    explicit TFingerForm(QWidget* parent = nullptr);
};

}  // namespace tesslane
