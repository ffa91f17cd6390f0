/*
 * Declares the progress window, a plain dialog without controls of its own.
 */
#pragma once

#include <QDialog>

namespace tesslane {

class TSendingMailDlg : public QDialog {
    Q_OBJECT
  public:
    explicit TSendingMailDlg(QWidget* parent = nullptr);
};

}  // namespace tesslane
