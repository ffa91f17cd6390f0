#pragma once

#include <QDialog>

class QPushButton;

namespace tesslane {

class IShell;

// The address that "WWW" opens.
inline constexpr char kMakerPage[] = "https://tesslane.example.org/";

// The program's icon, name and version, and a button to the maker's web page. Made for each
// opening; it frees itself when it closes, however it is closed.
class TAboutBox : public QDialog {
    Q_OBJECT
  public:
    TAboutBox(IShell& shell, QWidget* parent);

    void OKButtonClick();
    void Button1Click();  // "WWW"

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    IShell& shell_;
    bool centred_ = false;
};

}  // namespace tesslane
