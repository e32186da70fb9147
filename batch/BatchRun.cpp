#include "batch/BatchRun.h"

#include "axes/AxisCalibration.h"
#include "axes/AxisDetector.h"
#include "batch/CheckPicture.h"
#include "core/Calibration.h"
#include "document/ProjectFile.h"
#include "document/ProjectLines.h"
#include "extract/ColourMatch.h"
#include "extract/Extraction.h"
#include "output/CsvExport.h"
#include "output/SafeFileWriter.h"
#include "platform/PictureDecoder.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

namespace {

const char* const kStateFolder = ".plotsnare-batch";

[[noreturn]] void Refuse(const QString& message) {
    throw BatchError(message.toStdString());
}

// The modification time in nanoseconds; none for a file that is not there.
std::optional<long long> ModifiedNs(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec;
}

// The decoder for a picture file: chosen by its extension, as the open dialog's filter would be.
int FilterIndexOfName(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return 1;
    if (suffix == QLatin1String("bmp")) return 2;
    if (suffix == QLatin1String("png")) return 3;
    return 0;
}

PictureType TypeOfFilterIndex(int index) {
    return index == 1 ? PictureType::Jpeg : index == 2 ? PictureType::Bmp : PictureType::Png;
}

QString CsvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

const char* StatusName(BatchStatus status) {
    switch (status) {
        case BatchStatus::Ok:
            return "ok";
        case BatchStatus::Warning:
            return "warning";
        case BatchStatus::Failed:
            break;
    }
    return "failed";
}

QString ColorName(TColor c) {
    return QStringLiteral("#%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'));
}

// The warnings or the reason on one row: a decoder's message of several lines (made for a dialog) is
// joined into one.
QString OneLine(const QStringList& warnings) {
    QStringList parts;
    for (const QString& w : warnings) parts << w.split(u'\n', Qt::SkipEmptyParts).join(u' ');
    return parts.join(QStringLiteral("; "));
}

// The manifest row of a picture, without the line end.
QString ManifestRow(const BatchPictureResult& r) {
    return QStringList{CsvField(r.picture),           QLatin1String(StatusName(r.status)),
                       CsvField(r.residual),          CsvField(r.pointsPerLine.join(u';')),
                       CsvField(OneLine(r.warnings)), QString::number(r.seconds, 'f', 3)}
        .join(u',');
}

const char* const kManifestHeader = "picture,status,residual,points,warnings,seconds";

void WriteBytes(const QString& path, const QByteArray& bytes) {
    SafeFileWriter file(path);
    file.Write(bytes.constData(), std::size_t(bytes.size()));
    file.Commit();
}

// What the run knows of the template, shared read-only by the workers.
struct Template {
    QString path;
    Project project;      // without the picture's bytes
    LineList emptyLines;  // the template's lines without points, for the per-line file names
    long long modifiedNs = 0;
};

struct Run {
    const BatchOptions& options;
    const Template& templ;
    QDir out;
    QString stateDir;

    QString OutPath(const QString& name, const char* suffix) const {
        return out.filePath(name + QLatin1String(suffix));
    }
    QString RowPath(const QString& name) const { return stateDir + u'/' + name + QStringLiteral(".row"); }
    bool ManyLines() const { return templ.project.lines.size() > 1; }
    // What, beside the picture and the template, makes the outputs what they are.
    QByteArray Settings() const {
        return QByteArray(options.detectAxes ? "detect-axes," : "template-points,") +
               QString(options.decimalSeparator).toUtf8().toPercentEncoding();
    }

    // Every output of the picture is there, from a run that ended it after the picture and the template
    // last changed: the row, written last, says so.
    std::optional<BatchPictureResult> Finished(const QString& picture, const QString& name) const {
        const std::optional<long long> row = ModifiedNs(RowPath(name));
        const std::optional<long long> source = ModifiedNs(picture);
        if (!row || !source || *row <= *source || *row <= templ.modifiedNs) return std::nullopt;
        QStringList outputs{OutPath(name, ".csv"), OutPath(name, ".plotsnare"), OutPath(name, "-check.png")};
        if (ManyLines()) outputs += LineCsvFilePaths(out.filePath(name), templ.emptyLines);
        for (const QString& path : outputs)
            if (!QFileInfo(path).isFile()) return std::nullopt;
        QFile file(RowPath(name));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray stored = file.readAll();
        BatchPictureResult r;
        r.picture = picture;
        r.name = name;
        r.skipped = true;
        // The row file: the status and the settings that shape the outputs on its first line, then the
        // manifest row as written. Outputs made with other settings are made again.
        const qsizetype end = stored.indexOf('\n');
        if (end < 0) return std::nullopt;
        const QList<QByteArray> head = stored.left(end).split(' ');
        if (head.size() != 2 || head[1] != Settings()) return std::nullopt;
        const QByteArray status = head[0];
        if (status == "ok")
            r.status = BatchStatus::Ok;
        else if (status == "warning")
            r.status = BatchStatus::Warning;
        else
            return std::nullopt;
        r.storedRow = QString::fromUtf8(stored.mid(end + 1)).trimmed();
        return r;
    }

    std::vector<RelPoint> Replay(const QImage& picture, const ExtractionRecipe& recipe,
                                 QStringList& warnings) const {
        ExtractOptions o;
        o.color = QColor(int(recipe.color & 0xFF), int((recipe.color >> 8) & 0xFF),
                         int((recipe.color >> 16) & 0xFF));
        o.tolerance = recipe.tolerance;
        o.spacing = recipe.spacing;
        o.mode = recipe.mode == QLatin1String("path")      ? ExtractMode::Path
                 : recipe.mode == QLatin1String("markers") ? ExtractMode::Markers
                                                           : ExtractMode::Curve;
        if (recipe.HasArea()) {
            const double w = picture.width(), h = picture.height();
            const int left = int(std::floor(recipe.areaLeft * w)), top = int(std::floor(recipe.areaTop * h));
            const int right = int(std::ceil(recipe.areaRight * w)),
                      bottom = int(std::ceil(recipe.areaBottom * h));
            o.area = QRect(left, top, std::max(1, right - left), std::max(1, bottom - top));
        }
        if (recipe.hasSeed) {
            // The click on the template's curve, where this picture's curve may not pass: it is used only
            // where a pixel of the colour lies within a few pixels of it.
            const QPointF seed(recipe.seed.relX * picture.width(), recipe.seed.relY * picture.height());
            const ColourMatch match(picture, o);
            const QRect near = QRect(int(seed.x()) - 3, int(seed.y()) - 3, 7, 7).intersected(match.Area());
            bool onCurve = false;
            for (int y = near.top(); !onCurve && y <= near.bottom(); ++y)
                for (int x = near.left(); !onCurve && x <= near.right(); ++x)
                    onCurve = match.Coverage(x, y) >= ColourMatch::kSolid;
            if (onCurve) o.seed = seed;
        }
        std::vector<RelPoint> points = ExtractPoints(picture, o);
        if (points.empty()) {
            // Why: no pixel of the colour at all, or pixels that make no points.
            const ColourMatch match(picture, o);
            const QRect& area = match.Area();
            bool any = false;
            for (int y = area.top(); !any && y <= area.bottom(); ++y)
                for (int x = area.left(); !any && x <= area.right(); ++x)
                    any = match.Coverage(x, y) >= ColourMatch::kSolid;
            warnings << (any ? QStringLiteral("line \"%1\": no points found").arg(recipe.line)
                             : QStringLiteral("line \"%1\": no pixels of the colour %2 in the area")
                                   .arg(recipe.line, ColorName(recipe.color)));
        }
        return points;
    }

    // Detect Axes on the picture: the calibration with each proposed axis in place of the template's,
    // the proposed ticks for the check picture; a refused axis keeps the template's points and says so.
    Calibration Detected(AxisDetector& detector, const QImage& picture, BatchPictureResult& r,
                         std::vector<RelPoint>& ticks, bool& anyProposed) const {
        const AxesProposal proposal = detector.Detect(picture);
        double residual = 0;
        anyProposed = false;
        for (const auto& [name, axis] : {std::pair{"X", &proposal.x}, std::pair{"Y", &proposal.y}}) {
            if (!axis->proposed) {
                r.warnings << QStringLiteral(
                                  "Detect Axes refused %1 (%2); the template's %1 reference points are used")
                                  .arg(QLatin1String(name), axis->reason.isEmpty()
                                                                ? QStringLiteral("no reason given")
                                                                : axis->reason);
                continue;
            }
            anyProposed = true;
            residual = std::max(residual, axis->residual);
            for (const ProposedTick& t : axis->ticks)
                ticks.push_back({t.px / picture.width(), t.py / picture.height()});
        }
        if (anyProposed) r.residual = QString::number(residual, 'g', 3);
        return ProposedCalibration(proposal, picture.size(), templ.project.calibration);
    }

    void Process(BatchPictureResult& r, AxisDetector* detector) const {
        const int filter = FilterIndexOfName(r.picture);
        if (filter == 0) throw std::runtime_error("it is not a JPEG, PNG or BMP file (by its extension).");
        QFile file(r.picture);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(
                QStringLiteral("it cannot be read: %1").arg(file.errorString()).toStdString());
        if (file.size() > kMaxPictureFileBytes)
            throw std::runtime_error("the file is larger than Plotsnare opens.");
        Project result;
        result.pictureBytes = file.readAll();
        file.close();
        const QImage picture = DecodePicture(r.picture, filter);

        result.pictureType = TypeOfFilterIndex(filter);
        result.width = picture.width();
        result.height = picture.height();
        result.originalPath = QFileInfo(r.picture).absoluteFilePath();
        result.calibration = templ.project.calibration;
        r.residual = QStringLiteral("0");  // the template's reference points, placed exactly
        std::vector<RelPoint> ticks;
        if (detector) {
            bool anyProposed = false;
            result.calibration = Detected(*detector, picture, r, ticks, anyProposed);
            if (anyProposed) result.calibrationMethod = CalibrationMethod::DetectAxes;
            if (CheckCalibration(result.calibration) != CalibrationProblem::None)
                throw std::runtime_error(
                    "the calibration Detect Axes proposes cannot convert positions to values.");
        }
        result.currentLine = templ.project.currentLine;
        result.recipes = templ.project.recipes;
        if (!detector) result.calibrationMethod = templ.project.calibrationMethod;
        // The picture's own time: the same picture gives the same archive in every run.
        result.archiveTime = std::max(1LL, ModifiedNs(r.picture).value_or(0) / 1'000'000'000LL);

        for (const ProjectLine& line : templ.project.lines)
            result.lines.push_back({line.name, line.color, line.width, line.style, {}});
        std::vector<bool> replayed(result.lines.size(), false);
        for (const ExtractionRecipe& recipe : templ.project.recipes) {
            const auto target = std::find_if(result.lines.begin(), result.lines.end(),
                                             [&](const ProjectLine& l) { return l.name == recipe.line; });
            if (target == result.lines.end()) {
                r.warnings << QStringLiteral("line \"%1\" of a recipe is not a line of the template")
                                  .arg(recipe.line);
                continue;
            }
            replayed[std::size_t(target - result.lines.begin())] = true;
            const std::vector<RelPoint> points = Replay(picture, recipe, r.warnings);
            target->points.insert(target->points.end(), points.begin(), points.end());
        }
        for (std::size_t i = 0; i < result.lines.size(); ++i) {
            if (!replayed[i])
                r.warnings << QStringLiteral("line \"%1\" has no extraction recipe in the template")
                                  .arg(result.lines[i].name);
            r.pointsPerLine
                << QStringLiteral("%1=%2").arg(result.lines[i].name).arg(result.lines[i].points.size());
        }

        const LineList lines = BuildLines(result.lines, result.calibration);
        WriteCombinedCsv(OutPath(r.name, ".csv"), lines, options.decimalSeparator);
        if (ManyLines()) {
            const QString folder = out.filePath(r.name);
            if (!QDir().mkpath(folder))
                throw std::runtime_error(
                    QStringLiteral("the folder \"%1\" cannot be made.").arg(folder).toStdString());
            WriteLineCsvFiles(folder, lines, options.decimalSeparator);
        }
        WriteProjectFile(OutPath(r.name, ".plotsnare"), result);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!CheckPicture(picture, result.calibration, lines, ticks).save(&buffer, "PNG"))
            throw std::runtime_error("the check picture cannot be encoded.");
        WriteBytes(OutPath(r.name, "-check.png"), png);
        r.status = r.warnings.isEmpty() ? BatchStatus::Ok : BatchStatus::Warning;
    }

    void ProcessGuarded(BatchPictureResult& r, AxisDetector* detector) const {
        QElapsedTimer timer;
        timer.start();
        try {
            if (r.name.isEmpty()) throw std::runtime_error("its file name gives no name for the outputs.");
            Process(r, detector);
        } catch (const std::bad_alloc&) {
            r.status = BatchStatus::Failed;
            r.warnings = QStringList{QStringLiteral("not enough memory for it")};
        } catch (const std::exception& e) {
            r.status = BatchStatus::Failed;
            r.warnings = QStringList{QString::fromUtf8(e.what())};
        }
        r.seconds = double(timer.nsecsElapsed()) / 1e9;
        if (r.status == BatchStatus::Failed) {
            QFile::remove(RowPath(r.name));  // a failed picture is tried again by the next run
            return;
        }
        try {
            WriteBytes(RowPath(r.name), QByteArray(StatusName(r.status)) + ' ' + Settings() + '\n' +
                                            ManifestRow(r).toUtf8() + '\n');
        } catch (const std::exception& e) {
            r.status = BatchStatus::Failed;
            r.warnings = QStringList{QString::fromUtf8(e.what())};
        }
    }
};

// Holds an exclusive lock on a file for as long as it lives; the system lets it go when the process
// ends in any way, so a killed run leaves no lock behind.
class FolderLock {
public:
    explicit FolderLock(const QString& path) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            Refuse(QStringLiteral("The lock \"%1\" cannot be made: %2")
                       .arg(path, QString::fromLocal8Bit(strerror(errno))));
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd_);
            Refuse(QStringLiteral(
                       "Another batch run is working in this output folder (it holds \"%1\"); wait for it "
                       "to end, or choose another folder.")
                       .arg(path));
        }
    }
    ~FolderLock() { ::close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

// The safe writer's temporary files that a killed run left beside its outputs: "TARGET.xxxxxx", six
// letters or digits after the target's name. Only those of the given targets go; the caller holds the
// lock, so no writer of them is at work.
void RemoveLeftovers(const QString& folder, const QSet<QString>& targets) {
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("*.??????")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QString tail = name.right(6);
        if (!targets.contains(name.chopped(7))) continue;
        if (std::all_of(tail.begin(), tail.end(),
                        [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); }))
            QFile::remove(dir.filePath(name));
    }
}

QString Duration(double seconds) {
    const long long s = std::llround(seconds);
    if (s < 60) return QStringLiteral("%1 s").arg(s);
    if (s < 3600) return QStringLiteral("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QStringLiteral("%1 h %2 min").arg(s / 3600).arg((s % 3600) / 60);
}

}  // namespace

QString BatchSummary::Text() const {
    return QStringLiteral(
               "%1 pictures in %2: %3 ok, %4 with warnings, %5 failed (%6 done before and skipped).")
        .arg(pictures.size())
        .arg(Duration(seconds))
        .arg(ok)
        .arg(warnings)
        .arg(failed)
        .arg(skipped);
}

QStringList BatchPictures(const QStringList& inputs) {
    QStringList pictures;
    for (const QString& input : inputs) {
        const QFileInfo info(input);
        if (info.isDir()) {
            QStringList names =
                QDir(input).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"),
                                       QStringLiteral("*.png"), QStringLiteral("*.bmp")},
                                      QDir::Files | QDir::Readable | QDir::Hidden, QDir::NoSort);
            std::sort(names.begin(), names.end());  // by name, the same order in every locale
            for (const QString& name : names) pictures << QDir(input).filePath(name);
        } else if (info.exists()) {
            pictures << input;
        } else {
            Refuse(QStringLiteral("The picture or folder \"%1\" does not exist.").arg(input));
        }
    }
    return pictures;
}

BatchSummary RunBatch(const BatchOptions& options) {
    QElapsedTimer timer;
    timer.start();
    if (options.shardCount < 1 || options.shard < 1 || options.shard > options.shardCount)
        Refuse(QStringLiteral("The shard %1/%2 is not one of 1/%2 to %2/%2.")
                   .arg(options.shard)
                   .arg(options.shardCount));

    Template templ;
    templ.path = options.templatePath;
    try {
        templ.project = ReadProjectFile(options.templatePath, PictureReading::HeaderOnly).project;
    } catch (const std::exception& e) {
        Refuse(QString::fromUtf8(e.what()));
    }
    if (CheckCalibration(templ.project.calibration) != CalibrationProblem::None)
        Refuse(QStringLiteral(
                   "The calibration of the template \"%1\" cannot convert positions to values; calibrate "
                   "it in the program first.")
                   .arg(options.templatePath));
    if (templ.project.recipes.empty())
        Refuse(QStringLiteral(
                   "The template \"%1\" holds no extraction: capture its lines with Edit > Extract… and save "
                   "it again.")
                   .arg(options.templatePath));
    templ.modifiedNs = ModifiedNs(options.templatePath).value_or(0);
    templ.emptyLines = BuildLines(
        [&] {
            std::vector<ProjectLine> lines;
            for (const ProjectLine& l : templ.project.lines)
                lines.push_back({l.name, l.color, l.width, l.style, {}});
            return lines;
        }(),
        templ.project.calibration);

    QStringList all = BatchPictures(options.inputs);
    if (!QDir().mkpath(options.outDir))
        Refuse(QStringLiteral("The output folder \"%1\" cannot be made.").arg(options.outDir));
    const QDir out(options.outDir);
    const QString stateDir = out.filePath(QLatin1String(kStateFolder));
    if (!QDir().mkpath(stateDir)) Refuse(QStringLiteral("The folder \"%1\" cannot be made.").arg(stateDir));
    const bool sharded = options.shardCount > 1;
    const QString shardTag = QStringLiteral("-%1-of-%2").arg(options.shard).arg(options.shardCount);
    const FolderLock lock(stateDir +
                          (sharded ? QStringLiteral("/lock") + shardTag : QStringLiteral("/lock")));

    // The output folder's own files are no input (a run whose pictures and outputs share a folder).
    const QString outCanonical = QFileInfo(options.outDir).canonicalFilePath();
    BatchSummary summary;
    QStringList namesTaken;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (i % options.shardCount != options.shard - 1) continue;
        const QFileInfo info(all[i]);
        if (info.canonicalPath() == outCanonical && info.fileName().endsWith(QLatin1String("-check.png")))
            continue;
        BatchPictureResult r;
        r.picture = all[i];
        r.name = info.completeBaseName();
        summary.pictures.push_back(std::move(r));
    }
    Run run{options, templ, out, stateDir};

    // Two pictures of one name would write the same outputs: the later ones fail instead.
    std::vector<bool> todo(summary.pictures.size(), true);
    for (std::size_t i = 0; i < summary.pictures.size(); ++i) {
        BatchPictureResult& r = summary.pictures[i];
        const auto earlier = std::find_if(summary.pictures.begin(), summary.pictures.begin() + qsizetype(i),
                                          [&](const BatchPictureResult& o) { return o.name == r.name; });
        if (!r.name.isEmpty() && earlier != summary.pictures.begin() + qsizetype(i)) {
            r.status = BatchStatus::Failed;
            r.warnings << QStringLiteral("its outputs would have the name \"%1\" of those of \"%2\"")
                              .arg(r.name, earlier->picture);
            todo[i] = false;
        } else if (std::optional<BatchPictureResult> done = run.Finished(r.picture, r.name)) {
            r = std::move(*done);
            todo[i] = false;
        }
    }

    // What a killed run may have left half written is cleared before anything is written again.
    QSet<QString> outputs, rows;
    outputs << (sharded ? QStringLiteral("manifest%1.csv").arg(shardTag) : QStringLiteral("manifest.csv"));
    for (const BatchPictureResult& r : summary.pictures) {
        outputs << r.name + QStringLiteral(".csv") << r.name + QStringLiteral(".plotsnare")
                << r.name + QStringLiteral("-check.png");
        rows << r.name + QStringLiteral(".row");
        if (run.ManyLines() && !r.name.isEmpty() && QFileInfo(out.filePath(r.name)).isDir()) {
            QSet<QString> lineFiles;
            for (const QString& path : LineCsvFilePaths(out.filePath(r.name), templ.emptyLines))
                lineFiles << QFileInfo(path).fileName();
            RemoveLeftovers(out.filePath(r.name), lineFiles);
        }
    }
    RemoveLeftovers(out.path(), outputs);
    RemoveLeftovers(stateDir, rows);

    const std::size_t total = summary.pictures.size();
    std::atomic<std::size_t> next{0};
    std::size_t finished = 0, worked = 0;
    std::mutex reporting;
    // One detector per worker: a detector works on one picture at a time. Made before the first picture,
    // so a machine without the OCR data refuses the run instead of failing every picture.
    const auto makeDetector = [&]() -> std::unique_ptr<AxisDetector> {
        if (!options.detectAxes) return nullptr;
        try {
            return std::make_unique<AxisDetector>();
        } catch (const std::exception& e) {
            Refuse(QStringLiteral("Detect Axes cannot start: %1").arg(QString::fromUtf8(e.what())));
        }
    };
    std::unique_ptr<AxisDetector> firstDetector = makeDetector();
    const auto work = [&](std::unique_ptr<AxisDetector> detector) {
        for (;;) {
            const std::size_t i = next++;
            if (i >= total) return;
            BatchPictureResult& r = summary.pictures[i];
            if (todo[i]) run.ProcessGuarded(r, detector.get());
            if (!options.report) continue;
            const std::lock_guard<std::mutex> hold(reporting);
            ++finished;
            if (todo[i]) ++worked;
            const double elapsed = double(timer.nsecsElapsed()) / 1e9;
            const double rate = worked ? double(worked) / elapsed : 0;
            QString line =
                QStringLiteral("[%1/%2] %3: %4")
                    .arg(finished)
                    .arg(total)
                    .arg(r.picture, QLatin1String(r.skipped ? "done before" : StatusName(r.status)));
            if (!r.skipped && !r.warnings.isEmpty()) line += QStringLiteral(" (%1)").arg(OneLine(r.warnings));
            if (rate > 0)
                line += QStringLiteral(" — %1 pictures/s, about %2 left")
                            .arg(rate, 0, 'f', 1)
                            .arg(Duration(double(total - finished) / rate));
            options.report(line);
        }
    };
    const int jobs = std::clamp(options.jobs, 1, 256);
    {
        std::vector<std::jthread> workers;
        for (int j = 1; j < jobs; ++j) workers.emplace_back(work, makeDetector());
        work(std::move(firstDetector));
    }

    QByteArray manifest = QByteArray(kManifestHeader) + '\n';
    for (const BatchPictureResult& r : summary.pictures) {
        // A picture done before keeps the row of the run that did it.
        manifest += (r.skipped ? r.storedRow : ManifestRow(r)).toUtf8() + '\n';
        switch (r.status) {
            case BatchStatus::Ok:
                ++summary.ok;
                break;
            case BatchStatus::Warning:
                ++summary.warnings;
                break;
            case BatchStatus::Failed:
                ++summary.failed;
                break;
        }
        if (r.skipped) ++summary.skipped;
    }
    try {
        WriteBytes(out.filePath(sharded ? QStringLiteral("manifest%1.csv").arg(shardTag)
                                        : QStringLiteral("manifest.csv")),
                   manifest);
    } catch (const std::exception& e) {
        Refuse(QString::fromUtf8(e.what()));
    }
    summary.seconds = double(timer.nsecsElapsed()) / 1e9;
    if (options.report) options.report(summary.Text());
    return summary;
}
