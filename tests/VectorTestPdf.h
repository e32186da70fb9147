// Small PDF files written in the tests: numbered objects, a correct cross-reference table, the page's
// content as given. Enough to put any drawing or any damage in front of the vector reader.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <zlib.h>

namespace vectortest {

// Objects 1..n in order; object 1 must be the catalog.
inline QByteArray MakePdf(const QList<QByteArray>& objects) {
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype o : offsets) out += QByteArray::number(o).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

inline QByteArray Stream(const QByteArray& dict, const QByteArray& data) {
    return "<< " + dict + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

inline QByteArray FlateStream(const QByteArray& dict, const QByteArray& data) {
    uLongf size = compressBound(uLong(data.size()));
    QByteArray packed(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(data.constData()), uLong(data.size()), 6);
    packed.resize(qsizetype(size));
    return Stream(dict + " /Filter /FlateDecode", packed);
}

// A one-page file (612 x 792) drawing content, with the given resources dictionary and further
// objects from number 5 on.
inline QByteArray OnePage(const QByteArray& content, const QByteArray& resources = "<< >>",
                          const QList<QByteArray>& more = {}, bool flate = false) {
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + resources +
                                  " /Contents 4 0 R >>",
                              flate ? FlateStream("", content) : Stream("", content)};
    objects += more;
    return MakePdf(objects);
}

}  // namespace vectortest
