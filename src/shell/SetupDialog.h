/*
 * A Qt dialog for setup; a given parent owns it.
 */
#pragma once

#include <QDialog>

namespace tesslane {

class TSetupDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TSetupDialog(QWidget* parent = nullptr);
};

}  // namespace tesslane
