/*
 * Builds an icon from XPM arrays compiled into the program: Data picks the array and TrayPicture
 * wraps it in a new pixmap and icon.
 */
#include "shell/ui/TrayPictures.h"

#include <QPixmap>

namespace tesslane {

namespace {

// clang-format off
#include "check0.xpm"
#include "check1.xpm"
#include "check2.xpm"
#include "main.xpm"
#include "newmail.xpm"
#include "program32.xpm"
#include "programs.xpm"
// clang-format on

const char* const* Data(TTrayPicture picture) {
    switch (picture) {
        case TTrayPicture::Main:
            return main_xpm;
        case TTrayPicture::Check0:
            return check0_xpm;
        case TTrayPicture::Check1:
            return check1_xpm;
        case TTrayPicture::Check2:
            return check2_xpm;
        case TTrayPicture::NewMail:
            return newmail_xpm;
        case TTrayPicture::Programs:
            return programs_xpm;
        case TTrayPicture::Program32:
            return program32_xpm;
    }
    // Reached only by a value outside the enumerators, since each of those returns above.
    return main_xpm;
}

}  // namespace

// QPixmap needs the GUI application object, so call this only once that exists.
QIcon TrayPicture(TTrayPicture picture) { return QIcon(QPixmap(Data(picture))); }

}  // namespace tesslane
