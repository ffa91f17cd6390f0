#include "shell/ui/TrayPictures.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <array>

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

// A tray host takes the size nearest its own and scales it smoothly, which blurs a small design.
// Each size at least the design's shows it in whole pixels: enlarged by a whole factor and
// centred; a smaller size is the design made smaller.
constexpr std::array kTraySizes{16, 22, 24, 32, 48, 64};

QPixmap AtSize(const QImage& design, int size) {
    if (size < design.width())
        return QPixmap::fromImage(
            design.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    const int factor = size / design.width();
    const QImage enlarged = design.scaled(design.width() * factor, design.height() * factor,
                                          Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (enlarged.size() == QSize(size, size)) return QPixmap::fromImage(enlarged);
    QImage canvas(size, size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage((size - enlarged.width()) / 2, (size - enlarged.height()) / 2, enlarged);
    painter.end();
    return QPixmap::fromImage(canvas);
}

}  // namespace

QIcon TrayPicture(TTrayPicture picture) {
    const QPixmap design(Data(picture));
    // The window icon is not shown in the notification area.
    if (picture == TTrayPicture::Program32) return QIcon(design);
    const QImage image = design.toImage();
    QIcon icon;
    icon.addPixmap(design);
    for (const int size : kTraySizes)
        if (size != design.width()) icon.addPixmap(AtSize(image, size));
    return icon;
}

}  // namespace tesslane
