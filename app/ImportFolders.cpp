// The folder the file dialogs start in before any picture was imported.
#include "app/Unit1.h"

#include <QDir>
#include <QStandardPaths>

QString TForm1::FirstDialogFolder() {
    // The user's Pictures folder, else the home folder: never the program's own folder, which an
    // installed program (/usr/bin) cannot even write its exports into.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QDir::cleanPath(folder) + QLatin1Char('/');
}
