#include "app/PhysicalKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <cstring>

namespace {

// X11 key codes (evdev and the older xfree86 key codes agree for the letter block) of the US layout's
// letter rows.
struct RowOfKeys {
    quint32 firstCode;
    const char* letters;
};
constexpr RowOfKeys kX11Rows[] = {{24, "QWERTYUIOP"}, {38, "ASDFGHJKL"}, {52, "ZXCVBNM"}};

int LatinLetterOfX11Key(quint32 keyCode) {
    for (const RowOfKeys& row : kX11Rows) {
        const quint32 length = static_cast<quint32>(std::strlen(row.letters));
        if (keyCode >= row.firstCode && keyCode < row.firstCode + length)
            return Qt::Key_A + (row.letters[keyCode - row.firstCode] - 'A');
    }
    return 0;
}

bool IsLatinLetter(int key) { return key >= Qt::Key_A && key <= Qt::Key_Z; }

}  // namespace

int ShortcutKey(const QKeyEvent* event) {
    const int key = event->key();
    if (IsLatinLetter(key)) return key;
    // Only letters of other scripts are mapped: digits, punctuation and function keys keep their meaning.
    if (key <= 0xff || key >= Qt::Key_Escape || !QChar::isLetter(static_cast<char32_t>(key))) return key;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        if (const int latin = LatinLetterOfX11Key(event->nativeScanCode())) return latin;
    } else if (platform == QLatin1String("windows")) {
        // Windows' virtual key codes of the letters are their capitals, the same in every layout.
        const quint32 vk = event->nativeVirtualKey();
        if (vk >= 'A' && vk <= 'Z') return Qt::Key_A + static_cast<int>(vk - 'A');
    }
    return key;
}
