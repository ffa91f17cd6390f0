#include <QApplication>
#include <QImage>
#include <QtTest>

#include "shell/ui/TrayPictures.h"

using namespace tesslane;

namespace {

QImage At(const QIcon& icon, int size) {
    return icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

class tst_TrayPictures : public QObject {
    Q_OBJECT
  private slots:
    void everySizeShowsTheDesignInWholePixels_data();
    void everySizeShowsTheDesignInWholePixels();
};

void tst_TrayPictures::everySizeShowsTheDesignInWholePixels_data() {
    QTest::addColumn<int>("picture");
    QTest::addColumn<int>("design");
    QTest::addColumn<int>("size");
    const struct {
        const char* name;
        TTrayPicture picture;
        int design;
    } pictures[] = {
        {"main", TTrayPicture::Main, 16},        {"check0", TTrayPicture::Check0, 16},
        {"check1", TTrayPicture::Check1, 16},    {"check2", TTrayPicture::Check2, 16},
        {"new mail", TTrayPicture::NewMail, 16}, {"programs", TTrayPicture::Programs, 32}};
    for (const auto& p : pictures)
        for (const int size : {16, 22, 24, 32, 48, 64})
            QTest::addRow("%s %d", p.name, size) << int(p.picture) << p.design << size;
}

void tst_TrayPictures::everySizeShowsTheDesignInWholePixels() {
    QFETCH(int, picture);
    QFETCH(int, design);
    QFETCH(int, size);
    const QIcon icon = TrayPicture(static_cast<TTrayPicture>(picture));
    QVERIFY(icon.availableSizes().contains(QSize(size, size)));
    const QImage image = At(icon, size);
    QCOMPARE(image.size(), QSize(size, size));
    // Smaller than the design it can only be made smaller; from the design up, each design pixel
    // is a square of whole pixels, centred on a clear border.
    if (size < design) return;
    const QImage original = At(icon, design);
    const int factor = size / design;
    const int offset = (size - design * factor) / 2;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = (x - offset) / factor;
            const int dy = (y - offset) / factor;
            const bool inside = x >= offset && y >= offset && dx < design && dy < design;
            const QRgb expected = inside ? original.pixel(dx, dy) : qRgba(0, 0, 0, 0);
            if (image.pixel(x, y) != expected)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3, not %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(image.pixel(x, y), 8, 16)
                                     .arg(expected, 8, 16)));
        }
    }
}

QTEST_MAIN(tst_TrayPictures)
#include "tst_TrayPictures.moc"
