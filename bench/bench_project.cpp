// Saving and opening a large project against its natural baseline: decoding the picture alone plus
// writing the points' JSON, measured in the same run. The part of a recovery write that runs on the GUI
// thread (the snapshot and the hand-over to the writer's thread). The command line's CSV export of a
// project beside its baseline: reading the project's project.json and writing the same bytes. And a
// whole recovery write after a click on a 300 MB picture beside its baseline, writing the work's
// project.json alone, and beside a rewrite of the whole archive (what each recovery write cost before
// the picture was written once).
#include "app/Unit1.h"
#include "document/CommandLineExport.h"
#include "document/ProjectFile.h"
#include "document/ProjectLines.h"
#include "document/RecoveryFile.h"
#include "output/SafeFileWriter.h"
#include "platform/PictureDecoder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUndoStack>

#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>

namespace {

constexpr int kWidth = 8000, kHeight = 6000, kLines = 10, kPointsPerLine = 100'000;

struct Fixture {
    QTemporaryDir dir;
    QString jpegPath, projectPath;
    Project project;

    Fixture() {
        jpegPath = dir.filePath(QStringLiteral("scan.jpg"));
        QImage picture(kWidth, kHeight, QImage::Format_RGB888);
        for (int y = 0; y < kHeight; ++y) {
            uchar* row = picture.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                row[3 * x] = uchar(x ^ y);
                row[3 * x + 1] = uchar((x * 7 + y * 3) >> 4);
                row[3 * x + 2] = uchar(y >> 5);
            }
        }
        picture.save(jpegPath, "JPG", 90);
        QFile file(jpegPath);
        file.open(QIODevice::ReadOnly);
        project.pictureBytes = file.readAll();
        project.pictureType = PictureType::Jpeg;
        project.width = kWidth;
        project.height = kHeight;
        project.originalPath = jpegPath;
        Calibration& c = project.calibration;
        c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
        c.xMinRef = {0.1, 0.9}, c.xMaxRef = {0.9, 0.9}, c.yMinRef = {0.1, 0.9}, c.yMaxRef = {0.1, 0.1};
        c.xMaxValue = 17.25, c.yMaxValue = 1234.75;
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < kLines; ++i) {
            ProjectLine line{QStringLiteral("line %1").arg(i), TColor(0x10203 * i), 1 + i % 3, TPenStyle(i % 5), {}};
            line.points.resize(kPointsPerLine);
            for (RelPoint& p : line.points) p = {unit(random), unit(random)};
            project.lines.push_back(std::move(line));
        }
        project.currentLine = 0;
        projectPath = dir.filePath(QStringLiteral("work.plotsnare"));
        WriteProjectFile(projectPath, project);
    }
};

Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

void BM_DecodePictureAlone(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(DecodePicture(Data().jpegPath, 1));
}
BENCHMARK(BM_DecodePictureAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PointsJsonAlone(benchmark::State& state) {
    Project pointsOnly = Data().project;
    pointsOnly.pictureBytes.clear();
    for (auto _ : state) benchmark::DoNotOptimize(ProjectJson(pointsOnly));
}
BENCHMARK(BM_PointsJsonAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveProject(benchmark::State& state) {
    const QString path = Data().dir.filePath(QStringLiteral("saved.plotsnare"));
    for (auto _ : state) WriteProjectFile(path, Data().project);
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_SaveProject)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenProject(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(ReadProjectFile(Data().projectPath));
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the GUI thread does for one recovery write of the open project, as the window does it: the
// snapshot of the work into the writer's last one and the hand-over; the archive is written on the
// writer's thread (waited for outside the timing).
void BM_RecoveryWriteOnGuiThread(benchmark::State& state) {
    TForm1 form;
    form.OpenProject(Data().projectPath);
    RecoveryWriter writer(Data().dir.filePath(QStringLiteral("recovery")));
    for (auto _ : state) {
        Project snapshot = writer.TakeSpare();
        form.SnapshotProject(snapshot);
        writer.Write(std::move(snapshot));
        state.PauseTiming();
        writer.WaitForWrites();
        state.ResumeTiming();
    }
    form.document().undoStack->clear();
}
BENCHMARK(BM_RecoveryWriteOnGuiThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// ---------------------------------------------------------------- the CSV export of the command line

// 100,000 points in 4 lines over an 8000 × 6000 scan with noise: as a JPEG (stored in the archive) and
// as a BMP (144 MB deflated to far less, the case where decoding was what an export of the points cost).
struct ExportFixture {
    QTemporaryDir dir;
    QString projectPath, csvPath;
    QByteArray csvBytes;  // what the export writes

    explicit ExportFixture(PictureType type) {
        QImage picture(kWidth, kHeight, QImage::Format_RGB888);
        std::mt19937 noise(11);
        for (int y = 0; y < kHeight; ++y) {
            uchar* row = picture.scanLine(y);
            for (int x = 0; x < kWidth; ++x) {
                const int paper = ((x / 400 + y / 300) % 2) ? 235 : 250;
                for (int c = 0; c < 3; ++c) row[3 * x + c] = uchar(paper - int(noise() % 12));
            }
        }
        Project project;
        project.pictureType = type;
        project.width = kWidth;
        project.height = kHeight;
        const QString picturePath =
            dir.filePath(type == PictureType::Bmp ? QStringLiteral("scan.bmp") : QStringLiteral("scan.jpg"));
        picture.save(picturePath, type == PictureType::Bmp ? "BMP" : "JPG", 90);
        QFile file(picturePath);
        file.open(QIODevice::ReadOnly);
        project.pictureBytes = file.readAll();
        Calibration& c = project.calibration;
        c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
        c.xMinRef = {0.1, 0.9}, c.xMaxRef = {0.9, 0.9}, c.yMinRef = {0.1, 0.9}, c.yMaxRef = {0.1, 0.1};
        c.xMaxValue = 17.25, c.yMaxValue = 1234.75;
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        for (int i = 0; i < 4; ++i) {
            ProjectLine line{QStringLiteral("line %1").arg(i), TColor(0x10203 * i), 1, psSolid, {}};
            line.points.resize(25'000);
            for (RelPoint& p : line.points) p = {unit(random), unit(random)};
            project.lines.push_back(std::move(line));
        }
        projectPath = dir.filePath(QStringLiteral("work.plotsnare"));
        WriteProjectFile(projectPath, project);
        csvPath = dir.filePath(QStringLiteral("out.csv"));
        ExportProject(projectPath, ExportKind::CombinedCsv, csvPath, u'.');
        QFile csv(csvPath);
        csv.open(QIODevice::ReadOnly);
        csvBytes = csv.readAll();
    }
};

ExportFixture& ExportData(PictureType type) {
    static std::map<PictureType, std::unique_ptr<ExportFixture>> fixtures;
    auto& fixture = fixtures[type];
    if (!fixture) fixture = std::make_unique<ExportFixture>(type);
    return *fixture;
}

PictureType TypeOf(const benchmark::State& state) {
    return state.range(0) == 1 ? PictureType::Jpeg : PictureType::Bmp;
}

// The baseline: project.json out of the archive, parsed, and the CSV file's bytes written.
void BM_ReadProjectJsonAndWriteTheBytes(benchmark::State& state) {
    ExportFixture& data = ExportData(TypeOf(state));
    const QString out = data.dir.filePath(QStringLiteral("baseline.csv"));
    for (auto _ : state) {
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(data.projectPath).constData(), ZIP_RDONLY, &error);
        zip_stat_t stat;
        zip_stat(archive, "project.json", 0, &stat);
        zip_file_t* entry = zip_fopen(archive, "project.json", 0);
        QByteArray json(qsizetype(stat.size), Qt::Uninitialized);
        zip_fread(entry, json.data(), stat.size);
        zip_fclose(entry);
        zip_discard(archive);
        Project project;
        ParseProjectJson(json, project);
        QFile file(out);
        file.open(QIODevice::WriteOnly);
        file.write(data.csvBytes);
        file.close();
        benchmark::DoNotOptimize(project.lines.data());
    }
    state.counters["project_MB"] = double(QFileInfo(data.projectPath).size()) / 1e6;
}
BENCHMARK(BM_ReadProjectJsonAndWriteTheBytes)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// plotsnare --export-csv: the archive checked, project.json parsed, the picture's header and end read,
// the points converted and the file written safely (fsync, size check, rename).
void BM_ExportCsvFromProject(benchmark::State& state) {
    ExportFixture& data = ExportData(TypeOf(state));
    for (auto _ : state) ExportProject(data.projectPath, ExportKind::CombinedCsv, data.csvPath, u'.');
    state.counters["csv_MB"] = double(data.csvBytes.size()) / 1e6;
}
BENCHMARK(BM_ExportCsvFromProject)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- a recovery write after a click

// A 300 MB picture file (its bytes are only written, never decoded) and 40 clicked points.
struct BigPicture {
    QTemporaryDir dir;
    Project project;

    BigPicture() {
        project.pictureBytes = QByteArray(300 << 20, Qt::Uninitialized);
        std::mt19937_64 random(3);
        auto* words = reinterpret_cast<std::uint64_t*>(project.pictureBytes.data());
        for (qsizetype i = 0; i < project.pictureBytes.size() / 8; ++i) words[i] = random();
        project.pictureType = PictureType::Png;
        project.width = 10000;
        project.height = 10000;
        ProjectLine line{QStringLiteral("curve"), 0x0000FF, 1, psSolid, {}};
        for (int i = 0; i < 40; ++i) line.points.push_back({0.1 + i / 50.0, 0.5 + i / 97.0});
        project.lines.push_back(std::move(line));
        project.currentLine = 0;
    }
    void Click(int i) { project.lines[0].points.push_back({0.2 + i * 1e-4, 0.3}); }
};

BigPicture& Big() {
    static BigPicture fixture;
    return fixture;
}

// The baseline: the work's project.json alone, through the safe writer.
void BM_RecoveryWorkAlone(benchmark::State& state) {
    const QString path = Big().dir.filePath(QStringLiteral("work.json"));
    int i = 0;
    for (auto _ : state) {
        Big().Click(i++);
        const QByteArray json = ProjectJson(Big().project);
        SafeFileWriter file(path);
        file.Write(json.constData(), std::size_t(json.size()));
        file.Commit();
    }
}
BENCHMARK(BM_RecoveryWorkAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// A recovery write after each of 40 clicks, the picture written before (by the first write, outside the
// timing), waited for: what the writer's thread spends.
void BM_RecoveryWriteAfterClick(benchmark::State& state) {
    RecoveryWriter writer(Big().dir.filePath(QStringLiteral("recovery")));
    writer.Write(Big().project);
    writer.WaitForWrites();
    int i = 0;
    for (auto _ : state) {
        Big().Click(i++);
        writer.Write(Big().project);
        writer.WaitForWrites();
    }
    if (!writer.LastError().isEmpty()) state.SkipWithError(writer.LastError().toStdString().c_str());
    writer.Close();
}
BENCHMARK(BM_RecoveryWriteAfterClick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

// What each recovery write cost before: the whole archive, picture included.
void BM_RecoveryWholeArchive(benchmark::State& state) {
    const QString path = Big().dir.filePath(QStringLiteral("whole.plotsnare"));
    int i = 0;
    for (auto _ : state) {
        Big().Click(i++);
        WriteProjectFile(path, Big().project);
    }
    state.counters["file_MB"] = double(QFileInfo(path).size()) / 1e6;
}
BENCHMARK(BM_RecoveryWholeArchive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
