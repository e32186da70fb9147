// Entry point: the application object, the main window, the event loop.
#include "app/Unit1.h"
#include "platform/ExceptionDisplay.h"

#include <QIcon>

#include <exception>

int main(int argc, char** argv) {
    PlotsnareApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plotsnare"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/plotsnare.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.plotsnare"));
    try {
        Form1 = new TForm1;
        Form1->setAttribute(Qt::WA_DeleteOnClose);
        Form1->show();
        QApplication::exec();
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    return 0;
}
