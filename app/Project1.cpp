// Entry point: the command line, then either the exports without a window or the main window.
//
//   plotsnare [FILE]                                   opens a picture or a project
//   plotsnare --export-csv OUT.csv PROJECT             the combined CSV file
//   plotsnare --export-lines FOLDER PROJECT            one CSV file per line into an existing folder
//   plotsnare --export-image OUT.bmp PROJECT           the annotated picture
//   plotsnare --detect-axes PICTURE                    the calibration read off the picture, as JSON
//   plotsnare --pdf-data OUT_DIR FILE.pdf [--page N]   the vector series of a PDF page
//   plotsnare --batch TEMPLATE --out DIR [-j N] [--detect-axes] [--shard K/N] PICTURE_OR_FOLDER...
//                                                      the template applied to every picture
//
// Exit status: 0 done, 1 a failure (one line on stderr), 2 a usage error, (--detect-axes) an axis
// refused, or (--pdf-data) no vector data or no calibration on the page; a batch run: 0 all pictures
// ok, 3 some with warnings, 1 any failed or the run could not start.
#include "app/MainWindow.h"
#include "axes/AxisDetector.h"
#include "axes/ProposalJson.h"
#include "batch/BatchRun.h"
#include "core/NumberText.h"
#include "document/CommandLineExport.h"
#include "document/PdfDataExport.h"
#include "platform/ExceptionDisplay.h"
#include "platform/PictureDecoder.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>
#include <exception>
#include <functional>
#include <string_view>

namespace {

constexpr int kExitFailure = 1, kExitUsage = 2;

// The length is passed on, so the text needs no terminator, and a newline is added only where none
// is there: a message gets one, while text that already ends in a newline is not followed by an
// empty line.
void PrintLine(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    if (!text.endsWith(u'\n')) std::fputc('\n', stream);
}

// Whether the window has a display to go to: a platform chosen by name (QT_QPA_PLATFORM, -platform)
// other than X11 and Wayland needs none; those two need their display variable.
bool DisplayReachable(int argc, char** argv) {
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform")
            platform = argv[i + 1];
    const bool windowSystem =
        platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    return !windowSystem || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Shows the version.")};
    QCommandLineOption csv{QStringLiteral("export-csv"),
                           QStringLiteral("Writes all lines of PROJECT side by side into the CSV file OUT."),
                           QStringLiteral("OUT")};
    QCommandLineOption lineFiles{QStringLiteral("export-lines"),
                                 QStringLiteral("Writes one CSV file per line of PROJECT into the existing FOLDER."),
                                 QStringLiteral("FOLDER")};
    QCommandLineOption image{
        QStringLiteral("export-image"),
        QStringLiteral("Writes the picture of PROJECT with its markers and lines as the BMP file OUT."),
        QStringLiteral("OUT")};
    QCommandLineOption batch{
        QStringLiteral("batch"),
        QStringLiteral("Applies the project TEMPLATE (its calibration and its extractions) to every "
                       "PICTURE and every picture of each FOLDER; needs --out."),
        QStringLiteral("TEMPLATE")};
    QCommandLineOption out{
        QStringLiteral("out"),
        QStringLiteral("The folder a batch run writes its results into (made if missing)."),
        QStringLiteral("DIR")};
    QCommandLineOption jobs{QStringLiteral("j"),
                            QStringLiteral("Pictures a batch run works on at once (default 1)."),
                            QStringLiteral("N")};
    QCommandLineOption shard{
        QStringLiteral("shard"),
        QStringLiteral("Takes only every N-th picture of a batch run, starting with the K-th."),
        QStringLiteral("K/N")};
    QCommandLineOption detectAxes{
        QStringLiteral("detect-axes"),
        QStringLiteral("Prints the calibration read off PICTURE (JPEG, BMP or PNG, by the "
                       "name's extension) as JSON; exit status 2 when an axis is refused. With --batch, "
                       "calibrates every picture this way (PICTURE is the first of them), keeping the "
                       "template's reference points for an axis it refuses."),
        QStringLiteral("PICTURE")};
    QCommandLineOption pdfData{
        QStringLiteral("pdf-data"),
        QStringLiteral("Writes the vector series of a page of the PDF file FILE, in chart units where "
                       "the page's own ticks and labels calibrate it, as series.json and one CSV "
                       "file per series into the existing folder OUT_DIR."),
        QStringLiteral("OUT_DIR")};
    QCommandLineOption page{QStringLiteral("page"), QStringLiteral("The page of --pdf-data (1 by default)."),
                            QStringLiteral("N"), QStringLiteral("1")};
    // Qt's own window options, taken by the application object.
    QCommandLineOption platform{QStringLiteral("platform"), QString(), QStringLiteral("name")};
    QCommandLineOption style{QStringLiteral("style"), QString(), QStringLiteral("style")};
    QCommandLineOption display{QStringLiteral("display"), QString(), QStringLiteral("display")};

    // Hidden options are still parsed. The parser sees the arguments before the application object
    // has taken out its own, so without these three a "-platform" would count as an unknown option
    // and end in a usage error.
    Options() {
        for (QCommandLineOption* o : {&platform, &style, &display}) o->setFlags(QCommandLineOption::HiddenFromHelp);
    }
};

void Describe(QCommandLineParser& parser, Options& o) {
    parser.setApplicationDescription(
        QStringLiteral("Reads the numbers off a picture of an X-Y chart.\n\n"
                       "Without an export option, opens FILE (a JPEG, BMP or PNG picture, or a Plotsnare project) "
                       "in the window. The export options write what the menu commands write, without a window; "
                       "numbers use the decimal separator of the regional settings."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({o.help, o.version, o.csv, o.lineFiles, o.image, o.batch, o.out, o.jobs, o.shard, o.detectAxes, o.pdfData, o.page,
                       o.platform, o.style, o.display});
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A picture or project to open; the project to export."),
                                 QStringLiteral("[FILE]"));
}

// --detect-axes: the picture decoded by the decoder its extension names, the proposal on stdout.
int DetectAxes(const QString& picture) {
    const QString suffix = QFileInfo(picture).suffix().toLower();
    const int filterIndex = suffix == u"jpg" || suffix == u"jpeg" ? 1 : suffix == u"bmp" ? 2 : 3;
    try {
        const QImage image = DecodePicture(picture, filterIndex);
        AxisDetector detector;
        const AxesProposal proposal = detector.Detect(image);
        const QByteArray json = ProposalJson(proposal);
        std::fwrite(json.constData(), 1, std::size_t(json.size()), stdout);
        return proposal.x.proposed && proposal.y.proposed ? 0 : kExitUsage;
    } catch (const std::exception& e) {
        PrintLine(stderr, QStringLiteral("plotsnare: %1").arg(QString::fromUtf8(e.what())));
        return kExitFailure;
    }
}

template <typename UsageError>
int RunPdfData(const QCommandLineParser& parser, const Options& o, const QStringList& files,
               UsageError usageError) {
    if (files.size() != 1) return usageError(QStringLiteral("--pdf-data needs exactly one PDF FILE"));
    if (parser.isSet(o.csv) || parser.isSet(o.lineFiles) || parser.isSet(o.image))
        return usageError(QStringLiteral("--pdf-data cannot be combined with the project exports"));
    bool ok = false;
    const int page = parser.value(o.page).toInt(&ok);
    if (!ok || page < 1) return usageError(QStringLiteral("--page needs a page number of 1 or more"));
    try {
        QString remark;
        const PdfDataResult result =
            WritePdfData(parser.value(o.pdfData), files[0], page, SystemDecimalSeparator(), &remark);
        if (result == PdfDataResult::Calibrated) return 0;
        PrintLine(stderr, QStringLiteral("plotsnare: %1").arg(remark));
        return kExitUsage;
    } catch (const std::exception& e) {
        PrintLine(stderr, QStringLiteral("plotsnare: %1").arg(QString::fromUtf8(e.what())));
        return kExitFailure;
    }
}

// --batch: the options checked, then the run in batch/. Progress and the summary go to stderr.
int RunBatchCommand(const QCommandLineParser& parser, const Options& o,
                    const std::function<int(const QString&)>& usageError) {
    if (parser.isSet(o.csv) || parser.isSet(o.lineFiles) || parser.isSet(o.image) || parser.isSet(o.pdfData))
        return usageError(QStringLiteral("--batch cannot be combined with an export option"));
    for (const QCommandLineOption* option : {&o.batch, &o.out, &o.jobs, &o.shard}) {
        if (parser.values(*option).size() > 1)
            return usageError(
                QStringLiteral("--%1 is given more than once").arg(option->names().constFirst()));
    }
    if (!parser.isSet(o.out)) return usageError(QStringLiteral("--batch needs --out DIR"));
    // --detect-axes takes the picture after it as its value: it is the first of the pictures.
    const QStringList inputs = parser.values(o.detectAxes) + parser.positionalArguments();
    if (inputs.isEmpty()) return usageError(QStringLiteral("--batch needs at least one PICTURE or FOLDER"));
    BatchOptions options;
    options.templatePath = parser.value(o.batch);
    options.outDir = parser.value(o.out);
    options.inputs = inputs;
    options.detectAxes = parser.isSet(o.detectAxes);
    if (parser.isSet(o.jobs)) {
        bool ok = false;
        options.jobs = parser.value(o.jobs).toInt(&ok);
        if (!ok || options.jobs < 1 || options.jobs > 256)
            return usageError(QStringLiteral("-j takes a number of workers from 1 to 256, not \"%1\"")
                                  .arg(parser.value(o.jobs)));
    }
    if (parser.isSet(o.shard)) {
        const QStringList parts = parser.value(o.shard).split(u'/');
        bool okK = false, okN = false;
        if (parts.size() == 2) {
            options.shard = parts[0].toInt(&okK);
            options.shardCount = parts[1].toInt(&okN);
        }
        if (!okK || !okN || options.shardCount < 1 || options.shard < 1 || options.shard > options.shardCount)
            return usageError(
                QStringLiteral("--shard takes K/N with 1 <= K <= N, not \"%1\"").arg(parser.value(o.shard)));
    }
    options.decimalSeparator = SystemDecimalSeparator();
    options.report = [](const QString& line) { PrintLine(stderr, line); };
    try {
        return RunBatch(options).ExitCode();
    } catch (const std::exception& e) {
        PrintLine(stderr, QStringLiteral("plotsnare: %1").arg(QString::fromUtf8(e.what())));
        return kExitFailure;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    Options o;
    QCommandLineParser parser;
    Describe(parser, o);
    const auto usageError = [](const QString& message) {
        PrintLine(stderr, QStringLiteral("plotsnare: %1 (see plotsnare --help)").arg(message));
        return kExitUsage;
    };
    if (!parser.parse(arguments)) return usageError(parser.errorText());
    const bool batch = parser.isSet(o.batch);
    const bool exporting = batch || parser.isSet(o.pdfData) || parser.isSet(o.csv) || parser.isSet(o.lineFiles) ||
                           parser.isSet(o.image);
    const QStringList files = parser.positionalArguments();
    if (!batch) {
        for (const QCommandLineOption* option : {&o.out, &o.jobs, &o.shard})
            if (parser.isSet(*option))
                return usageError(QStringLiteral("--%1 belongs to a batch run; give --batch TEMPLATE too")
                                      .arg(option->names().constFirst()));
    }

    if (parser.isSet(o.help) || parser.isSet(o.version) || exporting || parser.isSet(o.detectAxes)) {
        // No window: no display is needed, the image export draws offscreen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // stderr carries our one line; the platform's remarks (no runtime folder...) stay out of it.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        QApplication app(argc, argv);
        if (parser.isSet(o.help)) {
            PrintLine(stdout, parser.helpText());
            return 0;
        }
        if (parser.isSet(o.version)) {
            PrintLine(stdout, QStringLiteral("plotsnare " PLOTSNARE_VERSION));
            return 0;
        }
        if (batch) return RunBatchCommand(parser, o, usageError);
        if (parser.isSet(o.detectAxes)) {
            if (exporting || !files.isEmpty() || parser.values(o.detectAxes).size() > 1)
                return usageError(
                    QStringLiteral("--detect-axes takes one PICTURE and no other file or export"));
            return DetectAxes(parser.value(o.detectAxes));
        }
        if (parser.isSet(o.pdfData)) return RunPdfData(parser, o, files, usageError);
        if (files.size() != 1) return usageError(QStringLiteral("an export needs exactly one PROJECT"));
        // Each export once: of two values of one option, one would silently win.
        for (const QCommandLineOption* option : {&o.csv, &o.lineFiles, &o.image}) {
            if (parser.values(*option).size() > 1)
                return usageError(QStringLiteral("--%1 is given more than once; give each export option once")
                                      .arg(option->names().constFirst()));
        }
        try {
            const QChar separator = SystemDecimalSeparator();
            if (parser.isSet(o.csv)) ExportProject(files[0], ExportKind::CombinedCsv, parser.value(o.csv), separator);
            if (parser.isSet(o.lineFiles))
                ExportProject(files[0], ExportKind::LineCsvFiles, parser.value(o.lineFiles), separator);
            if (parser.isSet(o.image))
                ExportProject(files[0], ExportKind::AnnotatedImage, parser.value(o.image), separator);
        } catch (const std::exception& e) {
            PrintLine(stderr, QStringLiteral("plotsnare: %1").arg(QString::fromUtf8(e.what())));
            return kExitFailure;
        }
        return 0;
    }
    if (files.size() > 1) return usageError(QStringLiteral("one FILE at most"));
    // Qt aborts with a message about its platform plugin when there is no display to connect to.
    if (!DisplayReachable(argc, argv)) {
        PrintLine(stderr, QStringLiteral(
                              "plotsnare: there is no display to show the window on (neither DISPLAY nor "
                              "WAYLAND_DISPLAY is set). Start it in a desktop session, or export a project "
                              "without a window (see plotsnare --help)."));
        return kExitFailure;
    }

    PlotsnareApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Plotsnare"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/plotsnare.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.plotsnare"));
    try {
        ShowMainWindow(files.isEmpty() ? QString() : files[0]);
        QApplication::exec();
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(QString());
    }
    return 0;
}
