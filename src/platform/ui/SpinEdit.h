#pragma once

#include <QSpinBox>

namespace tesslane {

// A number box changed only by its arrow buttons and the Up and Down keys, one step at a time,
// within its limits. A typed character is refused with a beep.
class TSpinEdit final : public QSpinBox {
    Q_OBJECT
  public:
    explicit TSpinEdit(QWidget* parent = nullptr);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tesslane
