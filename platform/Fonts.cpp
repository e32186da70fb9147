#include "platform/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace {

// Metric-compatible free faces that Debian ships outside the fontconfig path.
QStringList LoadCompatibleFaces() {
    QStringList families;
    for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf",
                             "/usr/share/wine/fonts/ms_sans_serif.ttf"}) {
        const QString path = QString::fromLatin1(file);
        if (!QFile::exists(path)) continue;
        const int id = QFontDatabase::addApplicationFont(path);
        if (id >= 0) families += QFontDatabase::applicationFontFamilies(id);
    }
    return families;
}

}  // namespace

QFont DesignFont(const QString& face, int pixelHeight, bool bold) {
    static const QStringList available = LoadCompatibleFaces();
    // The compatible MS Sans Serif comes in a few fixed sizes without a bold face; Tahoma is its usual
    // stand-in.
    const QString wanted = face == QLatin1String("MS Sans Serif") ? QStringLiteral("Tahoma") : face;
    QFont font(available.contains(wanted) ? wanted : QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}
