#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tarvelo"));
    QApplication::setApplicationName(QStringLiteral("Tarvelo"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Тарвело"));
    window.resize(1000, 700);
    window.show();
    return app.exec();
}
