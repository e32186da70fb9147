#include "platform/Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QPainter>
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

// The darkness of a sample text: the sum of its ink.
qint64 Ink(const QFont& font) {
    QImage image(16 * font.pixelSize(), 2 * font.pixelSize(), QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(1, font.pixelSize() * 3 / 2), QStringLiteral("Welcome Xmax 0123"));
    }
    qint64 ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) ink += 255 - row[x];
    }
    return ink;
}

// Whether bold text of this face at this size looks bold. The compatible faces draw small sizes from
// embedded bitmaps, where their bold comes out exactly as heavy as the regular.
bool HasRealBold(const QFont& regular) {
    static QHash<QString, bool> known;
    const QString key = regular.family() + QLatin1Char('/') + QString::number(regular.pixelSize());
    if (const auto it = known.constFind(key); it != known.constEnd()) return *it;
    QFont bold = regular;
    bold.setBold(true);
    const bool real = Ink(bold) > Ink(regular) * 11 / 10;
    known.insert(key, real);
    return real;
}

}  // namespace

QFont DesignFont(const QString& face, int pixelHeight, bool bold) {
    static const QStringList available = LoadCompatibleFaces();
    // The compatible MS Sans Serif comes in a few fixed sizes without a bold face; Tahoma is its usual
    // stand-in.
    const QString wanted = face == QLatin1String("MS Sans Serif") ? QStringLiteral("Tahoma") : face;
    QFont font(available.contains(wanted) ? wanted : QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelHeight);
    // Bold that would render as regular: DejaVu Sans Condensed Bold at the same pixel height instead, whose
    // width comes closest to the designed face's.
    if (bold && font.family() != QLatin1String("DejaVu Sans") && !HasRealBold(font))
        font.setFamilies({QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setBold(bold);
    return font;
}
