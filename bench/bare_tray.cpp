// A bare Qt tray program: one icon with a small menu and nothing else. The benchmarks compare
// Tesslane's resident memory with this one's on the same display.
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::darkCyan);
    QMenu menu;
    menu.addAction(QStringLiteral("&About..."));
    QObject::connect(menu.addAction(QStringLiteral("E&xit")), &QAction::triggered, &app,
                     &QCoreApplication::quit);
    QSystemTrayIcon icon{QIcon(pixmap)};
    icon.setToolTip(QStringLiteral("bare tray"));
    icon.setContextMenu(&menu);
    icon.show();
    return QApplication::exec();
}
