#include "app/Unit1.h"

TForm1::TForm1(QWidget* owner) : QMainWindow(owner) {
    setWindowTitle(QStringLiteral("Plotsnare (by Orvel) (20151029)"));
    resize(751, 440);
}
