#include "document/PdfPageProcess.h"

#include "document/PdfPageProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <sys/stat.h>

#include <QFile>

#include <csignal>
#include <cstring>
#include <stdexcept>

namespace {

constexpr qint64 kMaxMessageBytes = 64 * 1024;
constexpr qint64 kMaxPagesTextBytes = 64ll << 20;

QString Reason(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot read the PDF document \"%1\": %2").arg(path, reason);
}

// What a path that exists but is no regular file is, for the message; empty otherwise. Opening a named
// pipe waits for a writer and a device may act on being opened, so such a path never reaches the helper.
QString SpecialKind(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode)) return {};
    if (S_ISDIR(status.st_mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(status.st_mode)) return QStringLiteral("a named pipe (FIFO)");
    if (S_ISSOCK(status.st_mode)) return QStringLiteral("a socket");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) return QStringLiteral("a device");
    return QStringLiteral("not a regular file");
}

}  // namespace

QString PdfHelperProgram() {
    const QString name = QString::fromLatin1(kPdfHelperName);
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(name);
    if (QFileInfo(beside).isExecutable()) return beside;
#ifdef PLOTSNARE_PDF_HELPER_IN_BUILD
    // Only a program of this build tree (a test) uses the build's helper.
    const QString buildDir = QDir(QStringLiteral(PLOTSNARE_BUILD_DIR)).canonicalPath();
    const QString appDir = QDir(QCoreApplication::applicationDirPath()).canonicalPath();
    if (!buildDir.isEmpty() && (appDir == buildDir || appDir.startsWith(buildDir + QLatin1Char('/'))))
        return QStringLiteral(PLOTSNARE_PDF_HELPER_IN_BUILD);
#endif
    return beside;
}

PdfPageJob::PdfPageJob(QObject* parent) : QObject(parent) {}

PdfPageJob::~PdfPageJob() {
    finished = nullptr;
    if (process_) {
        process_->disconnect();
        process_->kill();
        process_->waitForFinished(5000);
    }
}

void PdfPageJob::StartPages(const QString& path, const PdfLimits& limits) {
    what_ = QStringLiteral("reading its pages");
    rendering_ = false;
    Start(path, {QStringLiteral("pages"), path}, limits, 0);
}

void PdfPageJob::StartRender(const QString& path, int page, QSize size, const PdfLimits& limits,
                             const QString& what) {
    what_ = QStringLiteral("drawing %1").arg(what);
    rendering_ = true;
    expected_ = size;
    Start(path,
          {QStringLiteral("render"), path, QString::number(page), QString::number(size.width()),
           QString::number(size.height())},
          limits, static_cast<long long>(size.width()) * size.height());
}

void PdfPageJob::Start(const QString& path, const QStringList& arguments, const PdfLimits& limits,
                       long long pixels) {
    Cancel();
    path_ = path;
    limits_ = limits;
    memoryLimit_ = limits.baseMemoryBytes + limits.memoryBytesPerPixel * pixels;
    running_ = true;
    cancelled_ = timedOut_ = false;
    error_.clear();
    header_.clear();
    text_.clear();
    picture_ = QImage();
    received_ = 0;
    pages_ = {};

    QStringList all = arguments;
    all << QStringLiteral("--memory") << QString::number(memoryLimit_) << QStringLiteral("--seconds")
        << QString::number(limits.seconds);
    if (!limits.checkStructure) all << QStringLiteral("--no-structure-check");

    process_ = new QProcess(this);
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    process_->setInputChannelMode(QProcess::ManagedInputChannel);
    connect(process_, &QProcess::readyReadStandardOutput, this, [this] { ReadOutput(); });
    connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        Finish(exitCode, status == QProcess::CrashExit);
    });
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Fail(QStringLiteral("the PDF renderer (%1) cannot be started: %2.")
                     .arg(process_->program(), process_->errorString()));
    });
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        if (!running_ || !process_) return;
        timedOut_ = true;
        process_->kill();
    });
    timer_->start(limits.seconds * 1000);
    if (const QString kind = SpecialKind(path); !kind.isEmpty()) {
        Fail(QStringLiteral("it is %1, not a PDF document.").arg(kind));
        return;
    }
    process_->start(PdfHelperProgram(), all);
    process_->closeWriteChannel();
}

void PdfPageJob::Cancel() {
    if (!running_) return;
    cancelled_ = true;
    End();
}

void PdfPageJob::ReadOutput() {
    if (!running_ || !process_) return;
    if (!rendering_) {
        text_ += process_->readAllStandardOutput();
        if (text_.size() > kMaxPagesTextBytes) Fail(QStringLiteral("the PDF renderer's answer is too long."));
        return;
    }
    if (picture_.isNull()) {
        header_ += process_->read(kPdfPictureHeaderBytes - header_.size());
        if (header_.size() < kPdfPictureHeaderBytes) return;
        PdfPictureHeader header;
        std::memcpy(&header, header_.constData(), sizeof header);
        if (std::memcmp(header.magic, kPdfPictureMagic, sizeof header.magic) != 0 ||
            header.width != expected_.width() || header.height != expected_.height()) {
            Fail(QStringLiteral("the PDF renderer's answer is not a picture of the page."));
            return;
        }
        picture_ = QImage(expected_, QImage::Format_RGB888);
        if (picture_.isNull()) {
            Fail(QStringLiteral("there is not enough memory for a picture of %1 x %2 pixels.")
                     .arg(expected_.width())
                     .arg(expected_.height()));
            return;
        }
        if (header.bytesPerLine != picture_.bytesPerLine()) {
            Fail(QStringLiteral("the PDF renderer's answer is not a picture of the page."));
            return;
        }
    }
    const qint64 total = picture_.sizeInBytes();
    uchar* bits = picture_.bits();
    while (process_->bytesAvailable() > 0) {
        if (received_ == total) {
            Fail(QStringLiteral("the PDF renderer's answer is longer than the picture."));
            return;
        }
        const qint64 n = process_->read(reinterpret_cast<char*>(bits) + received_, total - received_);
        if (n <= 0) break;
        received_ += n;
    }
}

void PdfPageJob::Finish(int exitCode, bool crashed) {
    if (!running_) return;
    ReadOutput();
    if (!running_) return;
    const long long megabytes = memoryLimit_ >> 20;
    if (timedOut_ || (crashed && (exitCode == SIGXCPU || exitCode == SIGKILL))) {
        Fail(QStringLiteral("%1 took longer than %2 seconds, so Plotsnare stopped it.")
                 .arg(what_)
                 .arg(limits_.seconds));
        return;
    }
    if (crashed) {
        Fail(QStringLiteral(
                 "the PDF renderer failed while %1 (signal %2); it may need more memory than the %3 MB "
                 "Plotsnare allows.")
                 .arg(what_)
                 .arg(exitCode)
                 .arg(megabytes));
        return;
    }
    if (exitCode == kPdfHelperOutOfMemory) {
        Fail(QStringLiteral("%1 needs more memory than the %2 MB Plotsnare allows.")
                 .arg(what_)
                 .arg(megabytes));
        return;
    }
    if (exitCode != 0) {
        const QString message =
            QString::fromUtf8(process_->readAllStandardError().right(kMaxMessageBytes)).trimmed();
        // The refusal is the helper's last word; warnings of the libraries may come before it.
        const qsizetype refusal = message.lastIndexOf(QStringLiteral("Cannot read the PDF document \""));
        if (refusal >= 0) {
            error_ = message.mid(refusal);
            End();
        } else {
            Fail(QStringLiteral("the PDF renderer stopped while %1%2")
                     .arg(what_, message.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + message));
        }
        return;
    }
    if (rendering_) {
        if (picture_.isNull() || received_ != picture_.sizeInBytes()) {
            Fail(QStringLiteral("the PDF renderer's picture of the page is incomplete."));
            return;
        }
    } else {
        const QList<QByteArray> lines = text_.split('\n');
        bool ok = lines.size() >= 1 && lines[0].startsWith("pages ");
        const int count = ok ? lines[0].mid(6).toInt(&ok) : 0;
        ok = ok && count >= 0 && lines.size() > count;
        for (int i = 1; ok && i <= count; ++i) {
            const QList<QByteArray> sides = lines[i].split(' ');
            bool w = false, h = false;
            if (sides.size() == 2)
                pages_.points.push_back(QSizeF(sides[0].toDouble(&w), sides[1].toDouble(&h)));
            ok = w && h;
        }
        if (!ok) {
            pages_ = {};
            Fail(QStringLiteral("the PDF renderer's list of pages cannot be read."));
            return;
        }
    }
    End();
}

void PdfPageJob::Fail(const QString& reason) {
    if (!running_) return;
    error_ = Reason(path_, reason);
    picture_ = QImage();
    End();
}

void PdfPageJob::End() {
    running_ = false;
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
        timer_ = nullptr;
    }
    if (process_) {
        process_->disconnect();
        process_->kill();
        // SIGKILL ends it at once; waiting reaps it, so that no helper outlives its job.
        process_->waitForFinished(5000);
        process_->deleteLater();
        process_ = nullptr;
    }
    if (cancelled_) picture_ = QImage();
    if (finished) {
        const auto report = finished;  // the callback may start another run or destroy the job
        report();
    }
}

namespace {

void Wait(PdfPageJob& job) {
    if (!job.Running()) return;
    QEventLoop loop;
    job.finished = [&loop] { loop.quit(); };
    loop.exec();
    job.finished = nullptr;
    if (!job.Error().isEmpty()) throw std::runtime_error(job.Error().toStdString());
}

}  // namespace

PdfPages ReadPdfPages(const QString& path, const PdfLimits& limits) {
    PdfPageJob job;
    job.StartPages(path, limits);
    Wait(job);
    if (!job.Error().isEmpty()) throw std::runtime_error(job.Error().toStdString());
    return job.Pages();
}

QImage RenderPdfPageBounded(const QString& path, int page, QSize size, const PdfLimits& limits) {
    PdfPageJob job;
    job.StartRender(path, page, size, limits, QStringLiteral("page %1").arg(page + 1));
    Wait(job);
    if (!job.Error().isEmpty()) throw std::runtime_error(job.Error().toStdString());
    return job.TakePicture();
}
