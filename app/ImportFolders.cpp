// What the import dialog starts with (its folder and its type), remembered from one run to the next,
// and the type that lets the file's content choose the decoder.
#include "app/Unit1.h"
#include "document/Document.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <stdexcept>

namespace {

const QString kFolderKey = QStringLiteral("import/folder");
const QString kEntryKey = QStringLiteral("import/typeEntry");
const QString kExportKey = QStringLiteral("export/folder");

}  // namespace

QString TForm1::FirstDialogFolder() {
    // The folder of the last picture imported through the dialog while it still exists; else the user's
    // Pictures folder, else the home folder: never the program's own folder, which an installed
    // program (/usr/bin) cannot even write its exports into.
    QString folder = QSettings().value(kFolderKey).toString();
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
    return QDir::cleanPath(folder) + QLatin1Char('/');
}

int TForm1::FirstImportEntry() {
    const int entry = QSettings().value(kEntryKey, kAllPicturesEntry).toInt();
    return entry >= 1 && entry <= kAllPicturesEntry ? entry : kAllPicturesEntry;
}

void TForm1::RememberImportChoice(const QString& fileName, int entry) {
    QSettings settings;
    settings.setValue(kEntryKey, entry);
    settings.setValue(kFolderKey, QFileInfo(fileName).absolutePath());
}

int TForm1::DecoderForEntry(const QString& fileName, int entry) {
    if (entry != kAllPicturesEntry) return entry;  // the design's entries: the decoder they name
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Cannot open the file \"%1\": %2")
                                     .arg(fileName, file.errorString())
                                     .toStdString());
    const QByteArray head = file.read(8);
    if (head.startsWith("\xFF\xD8\xFF")) return 1;
    if (head.startsWith("BM")) return 2;
    if (head.startsWith("\x89PNG\r\n\x1A\n")) return 3;
    throw std::runtime_error(
        QStringLiteral("The file \"%1\" is no JPEG, BMP or PNG picture: it begins like none of "
                       "them.")
            .arg(fileName)
            .toStdString());
}

QString TForm1::ExportFolder() const {
    const QString folder = QSettings().value(kExportKey).toString();
    if (folder.isEmpty() || !QDir(folder).exists()) return dialogFolder;
    return QDir::cleanPath(folder) + QLatin1Char('/');
}

void TForm1::RememberExportFolder(const QString& folder) {
    QSettings().setValue(kExportKey, folder);
}

QString TForm1::PointCountText() const {
    long long n = 0;
    for (const auto& line : doc->lines) n += line->PointCount();
    return n == 1 ? QStringLiteral("1 point") : QStringLiteral("%1 points").arg(n);
}
