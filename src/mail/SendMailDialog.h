/*
 * Declares the send-mail window, a plain dialog without controls of its own.
 */
#pragma once

#include <QDialog>

namespace tesslane {

class TSendMailDialog : public QDialog {
    Q_OBJECT
  public:
    explicit TSendMailDialog(QWidget* parent = nullptr);
};

}  // namespace tesslane
