#pragma once

#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QMenu;

namespace tesslane {

// The tray menus in a window of the program's own, for a desktop without a notification area:
// the main menu's commands, visible at once, and the new-mail icon's tooltip and commands while
// that icon would be shown. Closing the window runs the close command, which asks whether to
// end the program.
class TTrayFallback : public QWidget {
    Q_OBJECT
  public:
    TTrayFallback(QMenu& mainMenu, QMenu& newMailMenu, QAction& closeCommand);

    void SetNewMail(bool shown, const QString& toolTip);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QAction& closeCommand_;
    QWidget* newMail_ = nullptr;
    QLabel* newMailText_ = nullptr;
};

}  // namespace tesslane
