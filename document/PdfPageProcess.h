// PDF pages read and rendered in a helper process of our own (plotsnare-pdf-page, beside the program),
// so that a document that would hang the renderer or use up the memory cannot freeze or exhaust the
// program: the helper runs with an address-space and a processor-time limit, is killed when it takes
// longer than its time or when the work is cancelled, and checks the document's structure first.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class QProcess;
class QTimer;

struct PdfLimits {
    int seconds = 60;                       // wall-clock time before the helper is stopped
    long long baseMemoryBytes = 2ll << 30;  // address space beside the picture's own pixels
    long long memoryBytesPerPixel = 16;     // for the renderer's, the white page's and the result's pixels
    bool checkStructure = true;             // refuse the obvious cases before rendering

    static PdfLimits ForPages() { return {20, 2ll << 30, 0, true}; }
    static PdfLimits ForPreview() { return {15, 2ll << 30, 16, true}; }
    static PdfLimits ForPage() { return {120, 2ll << 30, 16, true}; }
};

struct PdfPages {
    QList<QSizeF> points;  // each page's size in points (1/72 inch), in page order
};

// The helper program: beside the running program, or, for a program run from the build tree (its
// tests), where the build put it.
QString PdfHelperProgram();

// One run of the helper. Reports once, on the thread that started it, through finished; destroying the
// job or Cancel() ends the helper at once. Starting another run cancels one under way (which reports).
class PdfPageJob : public QObject {
public:
    explicit PdfPageJob(QObject* parent = nullptr);
    ~PdfPageJob() override;

    void StartPages(const QString& path, const PdfLimits& limits = PdfLimits::ForPages());
    // The page rendered to exactly size pixels; what names the work in messages ("page 2", "the
    // preview of page 2").
    void StartRender(const QString& path, int page, QSize size, const PdfLimits& limits, const QString& what);
    void Cancel();

    bool Running() const { return running_; }
    bool Succeeded() const { return !running_ && error_.isEmpty() && !cancelled_; }
    bool Cancelled() const { return cancelled_; }
    const QString& Error() const { return error_; }
    const PdfPages& Pages() const { return pages_; }
    QImage TakePicture() { return std::move(picture_); }

    std::function<void()> finished;

private:
    void Start(const QString& path, const QStringList& arguments, const PdfLimits& limits, long long pixels);
    void ReadOutput();
    void Finish(int exitCode, bool crashed);
    void Fail(const QString& reason);
    void End();

    QString path_, what_;
    PdfLimits limits_;
    long long memoryLimit_ = 0;
    bool rendering_ = false, running_ = false, cancelled_ = false, timedOut_ = false;
    QProcess* process_ = nullptr;
    QTimer* timer_ = nullptr;
    QByteArray header_, text_;
    QSize expected_;
    QImage picture_;
    long long received_ = 0;
    QString error_;
    PdfPages pages_;
};

// Blocking forms that wait in a local event loop (the window keeps drawing) and throw
// std::runtime_error with the path and the reason.
PdfPages ReadPdfPages(const QString& path, const PdfLimits& limits = PdfLimits::ForPages());
QImage RenderPdfPageBounded(const QString& path, int page, QSize size,
                            const PdfLimits& limits = PdfLimits::ForPage());
