// plotsnare-pdf-page: reads or renders one PDF page for Plotsnare, within an address-space and a
// processor-time limit, and dies with the program that started it. See document/PdfPageProtocol.h.
#include "document/PdfPageProtocol.h"
#include "document/PdfRender.h"
#include "document/PdfStructure.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool WriteAll(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void Limit(long long memoryBytes, long long seconds) {
    if (seconds > 0) {
        // Past the soft limit SIGXCPU, a little later SIGKILL.
        const rlimit cpu{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds + 2)};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    // AddressSanitizer's shadow memory takes terabytes of address space: there no limit can apply.
    if (memoryBytes > 0 && !kSanitized) {
        const rlimit as{static_cast<rlim_t>(memoryBytes), static_cast<rlim_t>(memoryBytes)};
        setrlimit(RLIMIT_AS, &as);
    }
}

int Refuse(const QString& message) {
    std::fputs(message.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    return kPdfHelperRefused;
}

int Run(const QStringList& args) {
    long long memory = 0, seconds = 0;
    bool check = true;
    QStringList words;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--memory") && i + 1 < args.size())
            memory = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--seconds") && i + 1 < args.size())
            seconds = args[++i].toLongLong();
        else if (args[i] == QLatin1String("--no-structure-check"))
            check = false;
        else
            words << args[i];
    }
    Limit(memory, seconds);
    if (words.size() == 2 && words[0] == QLatin1String("pages")) {
        const QString& path = words[1];
        if (check) CheckPdfStructure(path, -1);
        const QList<QSizeF> sizes = PdfPagePointSizes(path);
        QByteArray text = "pages " + QByteArray::number(sizes.size()) + '\n';
        char line[80];
        for (const QSizeF& size : sizes) {
            std::snprintf(line, sizeof line, "%.17g %.17g\n", size.width(), size.height());
            text += line;
        }
        return WriteAll(text.constData(), static_cast<std::size_t>(text.size())) ? 0 : kPdfHelperRefused;
    }
    if (words.size() == 5 && words[0] == QLatin1String("render")) {
        const QString& path = words[1];
        bool ok[3] = {};
        const int page = words[2].toInt(&ok[0]);
        const QSize size(words[3].toInt(&ok[1]), words[4].toInt(&ok[2]));
        if (!ok[0] || !ok[1] || !ok[2]) return Refuse(QStringLiteral("usage: render PATH PAGE WIDTH HEIGHT"));
        if (check) CheckPdfStructure(path, page);
        const QImage picture = RenderPdfPageToSize(path, page, size);
        const PdfPictureHeader header{
            {kPdfPictureMagic[0], kPdfPictureMagic[1], kPdfPictureMagic[2], kPdfPictureMagic[3]},
            picture.width(),
            picture.height(),
            static_cast<std::int32_t>(picture.bytesPerLine())};
        if (!WriteAll(&header, sizeof header)) return kPdfHelperRefused;
        return WriteAll(picture.constBits(), static_cast<std::size_t>(picture.sizeInBytes()))
                   ? 0
                   : kPdfHelperRefused;
    }
    return Refuse(QStringLiteral("usage: %1 pages PATH | render PATH PAGE WIDTH HEIGHT [--memory BYTES] "
                                 "[--seconds N] [--no-structure-check]")
                      .arg(QString::fromLatin1(kPdfHelperName)));
}

}  // namespace

int main(int argc, char** argv) {
    // The helper ends with the program it works for, whatever way that ends.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return kPdfHelperRefused;
    signal(SIGPIPE, SIG_IGN);
    try {
        QCoreApplication app(argc, argv);
        return Run(app.arguments().mid(1));
    } catch (const std::bad_alloc&) {
        return kPdfHelperOutOfMemory;
    } catch (const std::exception& e) {
        return Refuse(QString::fromUtf8(e.what()));
    }
}
