// Small PDF documents written object by object for the PDF tests: pages that plot like a charting
// library's, and hostile ones (a page tree that contains itself, nested drawings, inflating content).
#pragma once

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace pdf_fixtures {

// A stream object: its dictionary entries (without << >>) and its data.
inline QByteArray Stream(const QByteArray& entries, const QByteArray& data) {
    return "<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// A document of the objects 1..n (object 1 is the catalogue), with a correct cross-reference table.
inline QByteArray Document(const QList<QByteArray>& objects) {
    QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

inline QString Write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write");
    return path;
}

// One page with contents (object 4) and resources, followed by the further objects 5, 6...
inline QByteArray OnePage(const QByteArray& mediaBox, const QByteArray& resources, const QByteArray& contents,
                          const QList<QByteArray>& further = {}) {
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] /Resources << " +
                                  resources + " >> /Contents 4 0 R >>",
                              Stream("", contents)};
    objects += further;
    return Document(objects);
}

// A page tree that lists itself among its kids (the renderer never finishes counting its pages).
inline QByteArray PageTreeContainingItself() {
    return Document({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
}

// Page tree nodes that each list the next one twice: 2^levels pages from a few hundred bytes.
inline QByteArray PageTreeDoubling(int levels) {
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < levels; ++level) {
        const QByteArray next = QByteArray::number(level + 3) + " 0 R";
        objects << "<< /Type /Pages /Kids [" + next + " " + next + "] /Count " +
                       QByteArray::number(qint64(1) << (levels - level)) + " >>";
    }
    objects << "<< /Type /Page /MediaBox [0 0 200 200] >>";
    return Document(objects);
}

// Form XObjects nested levels deep, each drawing the next one fanOut times: fanOut^levels strokes.
inline QByteArray NestedDrawings(int levels, int fanOut) {
    QList<QByteArray> further;
    for (int level = 0; level < levels; ++level) {
        const int id = 5 + level;
        QByteArray body;
        for (int i = 0; i < fanOut; ++i) body += "/X Do ";
        further << Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /X " +
                              QByteArray::number(id + 1) + " 0 R >> >>",
                          body);
    }
    further << Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", "0 0 m 200 200 l S");
    return OnePage("0 0 200 200", "/XObject << /X 5 0 R >>", "/X Do", further);
}

// A drawing that draws itself.
inline QByteArray DrawingOfItself() {
    return OnePage(
        "0 0 200 200", "/XObject << /X 5 0 R >>", "/X Do",
        {Stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /XObject << /X 5 0 R >> >>",
                "0 0 m 10 10 l S /X Do")});
}

// Page content that deflates to inflatedBytes of strokes.
inline QByteArray InflatingContent(long long inflatedBytes) {
    const std::string line = "10 10 m 190 190 l S\n";
    std::string chunk;
    while (chunk.size() < 64 * 1024) chunk += line;
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
    QByteArray compressed;
    std::vector<unsigned char> out(1 << 16);
    long long left = inflatedBytes;
    do {
        const std::size_t n = std::min<long long>(left, static_cast<long long>(chunk.size()));
        left -= static_cast<long long>(n);
        z.next_in = reinterpret_cast<Bytef*>(chunk.data());
        z.avail_in = static_cast<uInt>(n);
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()), qsizetype(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (left > 0);
    deflateEnd(&z);
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                              Stream("/Filter /FlateDecode", compressed)};
    return Document(objects);
}

// A chart as a plotting library writes one: axes and ticks, a polyline, a marker drawing placed at
// every point, text in a standard font (a string that reads "Do" among it), a small inline image, the
// content deflated.
inline QByteArray PlotLikePage(int points = 400) {
    QByteArray content =
        "q 1 0 0 1 0 0 cm\n1 1 1 rg 0 0 432 288 re f\n0 0 0 RG 0.8 w\n54 36 m 54 252 l 400 252 l S\n";
    for (int i = 0; i <= 10; ++i) {
        const QByteArray x = QByteArray::number(54 + i * 34.6);
        content += x + " 36 m " + x + " 32.5 l S\n";
    }
    content += "0.1216 0.4667 0.7059 RG 1.5 w 1 J 1 j\n";
    for (int i = 0; i < points; ++i) {
        const double x = 54 + 346.0 * i / (points - 1), y = 144 + 90 * std::sin(i * 0.05);
        content +=
            QByteArray::number(x, 'f', 3) + ' ' + QByteArray::number(y, 'f', 3) + (i == 0 ? " m\n" : " l\n");
    }
    content += "S\n";
    for (int i = 0; i < points; i += 10) {
        const double x = 54 + 346.0 * i / (points - 1), y = 144 + 90 * std::sin(i * 0.05);
        content += "q 1 0 0 1 " + QByteArray::number(x, 'f', 3) + ' ' + QByteArray::number(y, 'f', 3) +
                   " cm /M0 Do Q\n";
    }
    content += "BT /F1 10 Tf 180 264 Td (Do not /M0 Do this) Tj ET\n";
    // The image's bytes hold "EI" that does not end them.
    content += QByteArray("q 20 0 0 20 10 10 cm BI /W 2 /H 2 /BPC 8 /CS /G ID ") +
               "\x10"
               "EI"
               "\xF0" +
               " EI Q\nQ\n";
    const QByteArray packed = qCompress(content).mid(4);  // zlib stream without Qt's length prefix
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 432 288] /Resources << /XObject "
                              "<< /M0 5 0 R >> /Font << /F1 6 0 "
                              "R >> >> /Contents 4 0 R >>",
                              Stream("/Filter /FlateDecode", packed),
                              Stream("/Type /XObject /Subtype /Form /BBox [-4 -4 4 4]",
                                     "0.1216 0.4667 0.7059 rg 0 -3 m 1.6 -3 3 -1.6 3 0 c 3 1.6 1.6 3 0 3 c "
                                     "-1.6 3 -3 1.6 -3 0 c -3 -1.6 -1.6 "
                                     "-3 0 -3 c f"),
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    return Document(objects);
}

// The helpers this process started that are still there (zombies included).
inline int HelpersRunning() {
    int count = 0;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly)) continue;
        const QByteArray text = stat.readAll();
        // pid (comm) state ppid ...
        const qsizetype close = text.lastIndexOf(')');
        if (close < 0 || !text.left(close).contains("plotsnare-pdf")) continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self.toLatin1()) ++count;
    }
    return count;
}

}  // namespace pdf_fixtures
