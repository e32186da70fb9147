// The project file: a ZIP archive holding project.json and the picture exactly as it was imported.
//
// project.json, version 1, holds the picture's name, decoder and size, the calibration (values and
// relative positions), the lines with their points (relX, relY) and the current line. Version 2 adds how
// an axis's values are typed and shown (dates and times), the extraction recipes and how the calibration
// was made; it is written only when a project holds any of them, so every other project stays version 1
// and readable by earlier releases. Numbers are
// written with the shortest text that reads back to the same double, so a project read back converts
// and exports byte for byte as before it was saved.
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "extract/SearchMask.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <stdexcept>
#include <vector>

// The decoder a picture was imported with; it is stored, never guessed from a name.
enum class PictureType { Jpeg, Bmp, Png };

// "jpeg", "bmp", "png"; the archive entry name "picture.jpg", "picture.bmp", "picture.png"; the
// decoder's filter index of DecodePicture (1 JPEG, 2 BMP, 3 PNG).
const char* PictureTypeName(PictureType type);
QString PictureEntryName(PictureType type);
int PictureFilterIndex(PictureType type);

struct ProjectLine {
    QString name;
    TColor color = 0;
    int width = 1;
    TPenStyle style = psSolid;
    std::vector<RelPoint> points;
    // The points that have error bars: index into points, with the bars (values not kept: they come
    // from the calibration). Ascending by index, each index once.
    std::vector<std::pair<std::size_t, ErrorBars>> errorBars = {};  // = {}: a brace list may stop before it
};

// How a captured extraction was made, kept so that the same search can be made again on another
// picture of the same kind. The area is relative to the picture's size (0..1 from the left and the top),
// so it carries over to a picture of another size; an empty area means the whole picture.
struct ExtractionRecipe {
    QString line;  // the name of the line the points went to
    QString mode;  // "curve", "path" or "markers"
    TColor color = 0;
    int tolerance = 60;
    double spacing = 10;
    double areaLeft = 0, areaTop = 0, areaRight = 0, areaBottom = 0;
    // Where the user clicked the curve, relative to the picture's size like a point; none: every stroke
    // or blob of the colour was considered.
    bool hasSeed = false;
    RelPoint seed;
    bool HasArea() const { return areaRight > areaLeft && areaBottom > areaTop; }
};

// How the calibration's reference points were made. Manual (typed and picked by hand) is what a project
// without the member means.
enum class CalibrationMethod { Manual, DetectAxes, VectorPdf };

// Everything a project file holds. The picture is kept as the bytes of its file.
struct Project {
    QByteArray pictureBytes;
    PictureType pictureType = PictureType::Png;
    int width = 0, height = 0;
    QString originalPath;  // empty for a pasted or rendered picture
    // The archive entry of the picture as read; writing always uses PictureEntryName(pictureType).
    QString pictureFile;
    Calibration calibration;
    std::vector<ProjectLine> lines;
    int currentLine = -1;  // index into lines; -1 for none
    // Extract's brush mask; written only when it has strokes, so files without one stay as they were.
    SearchMask extractMask;
    // Written only when not empty: where the work was saved last (the recovery file keeps it).
    QString projectPath;
    // Written only when there are any, or when the calibration was not made by hand; a project with
    // either is of version 2, so that an older program refuses it rather than dropping them. A project
    // without them is written exactly as version 1 always was.
    std::vector<ExtractionRecipe> recipes;
    CalibrationMethod calibrationMethod = CalibrationMethod::Manual;
    // Not in project.json: the time the archive gives its entries, in seconds since 1970; 0 for the
    // time of writing. A fixed time makes the same work give the same archive byte for byte.
    long long archiveTime = 0;
};

// A project that cannot be read or written; what() is a sentence for the user, in UTF-8.
class ProjectError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text of project.json. Throws ProjectError for a value JSON cannot hold (a calibration value that
// is not a finite number).
QByteArray ProjectJson(const Project& project);

// Reads project.json into project (all but the picture bytes). Throws ProjectError naming the member
// that is missing or wrong; project is then unspecified.
void ParseProjectJson(const QByteArray& json, Project& project);

// The whole archive as bytes.
QByteArray ProjectArchive(const Project& project);

// Writes the archive to path, replacing an existing file only once the new one is complete. Throws
// ProjectError with the reason and the path.
void WriteProjectFile(const QString& path, const Project& project);

// Limits on what a project archive may declare, checked before anything is read from it.
constexpr int kMaxProjectEntries = 64;
constexpr long long kMaxProjectJsonBytes = 512LL << 20;
constexpr long long kMaxPictureFileBytes = 2LL << 30;

struct OpenedProject {
    Project project;
    QImage picture;  // decoded once, with the stored decoder; null when only the header was read
};

// What ReadProjectFile does with the picture entry. Either way its header is read first: the picture
// must be of the type and size project.json gives, within kMaxPicturePixels, before anything of it is
// allocated.
enum class PictureReading {
    Decode,      // the picture's bytes are kept and decoded
    HeaderOnly,  // only the header and that the entry ends as a complete picture does; no bytes, no pixels
};

// Reads and checks a project file and its picture. Throws ProjectError with the reason and the path;
// nothing outside the result is changed. An archive holding project.json or the picture entry twice,
// or a project.json giving one member twice, is refused as ambiguous.
OpenedProject ReadProjectFile(const QString& path, PictureReading reading = PictureReading::Decode);

// Whether the file starts like a ZIP archive (what a project file is).
bool LooksLikeProjectFile(const QString& path);
