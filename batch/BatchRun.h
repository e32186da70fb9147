// Batch runs: one project, the template, applied to many pictures of the same kind without a window.
//
// For each picture the template's calibration is applied (its reference points as relative positions),
// its extraction recipes are made again into lines of the same names and pens, and the results are
// written into the output folder DIR:
//
//   DIR/NAME.csv          all lines side by side, as File > Export Single Result File writes them
//   DIR/NAME/             one CSV file per line, when the template has more than one line
//   DIR/NAME.plotsnare    the whole work, to be opened, checked and corrected in the program
//   DIR/NAME-check.png    the picture made small, with the calibration and the points drawn over it
//   DIR/manifest.csv      one row per picture: status, residual, points per line, warnings, seconds
//
// NAME is the picture's file name without its last extension. Every file is written whole or not at all.
// A picture whose outputs are all there and newer than the picture and the template is skipped, so a
// run that was stopped (even killed) finishes the rest when started again with the same command and
// gives the same files byte for byte. A run holds a lock on DIR for as long as it works; a second run on
// the same DIR (and the same shard) refuses to start.
#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>
#include <vector>

// A run that cannot start (template unreadable, DIR locked or not writable, an input missing); what()
// is a sentence for the user.
class BatchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BatchOptions {
    QString templatePath;
    QString outDir;
    QStringList inputs;  // pictures and folders
    int jobs = 1;        // worker threads
    // This run takes the pictures whose place in the sorted list, counted from 0, is shard - 1 modulo
    // shardCount; every shard of a split writes its own manifest-K-of-N.csv and holds its own lock.
    int shard = 1, shardCount = 1;
    QChar decimalSeparator = u'.';
    // Calibrates each picture by Detect Axes instead of the template's reference points, keeping the
    // template's points for an axis it refuses (a warning says so).
    bool detectAxes = false;
    // Hears a line of progress now and then, and the summary at the end; may be empty.
    std::function<void(const QString&)> report;
};

enum class BatchStatus { Ok, Warning, Failed };

struct BatchPictureResult {
    QString picture;  // the path as found
    QString name;     // NAME of the outputs
    BatchStatus status = BatchStatus::Failed;
    QString residual;           // of the calibration, in picture pixels; empty when none was applied
    QStringList pointsPerLine;  // "name=count", in the template's line order
    QStringList warnings;       // or the reason it failed
    double seconds = 0;
    bool skipped = false;  // complete from an earlier run: only status and storedRow are known
    QString storedRow;     // of a skipped picture: its manifest row as that run wrote it
};

struct BatchSummary {
    std::vector<BatchPictureResult> pictures;
    int ok = 0, warnings = 0, failed = 0, skipped = 0;
    double seconds = 0;

    // 0 when all are ok, 3 when some have warnings and none failed, 1 when any failed.
    int ExitCode() const { return failed ? 1 : warnings ? 3 : 0; }
    QString Text() const;
};

// The picture files of the inputs: a file as given; a folder's JPEG, PNG and BMP files (by extension,
// in any letter case), not its subfolders; each folder's files sorted by name, the inputs in their
// order. Throws BatchError for an input that does not exist.
QStringList BatchPictures(const QStringList& inputs);

// Runs the batch. Throws BatchError when it cannot start; a picture that fails is a row of the summary.
BatchSummary RunBatch(const BatchOptions& options);
