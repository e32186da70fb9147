// Work that is kept: the project file (open, save, recent projects), the question before unsaved work
// is replaced, the recovery file, and the ways a picture comes in from outside the window (the command
// line, the clipboard, dropped files, PDF pages).
#include "app/Unit1.h"

#include "app/ImportUndo.h"

#include "dialogs/PdfPage.h"
#include "document/PdfRender.h"
#include "document/ProjectFile.h"
#include "document/ProjectLines.h"
#include "document/RecoveryFile.h"
#include "output/CsvExport.h"
#include "platform/ExceptionDisplay.h"
#include "platform/PictureDecoder.h"
#include "platform/Prompts.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLockFile>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUndoStack>
#include <QtEndian>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include <optional>

namespace {

const QString kProjectFilter = QStringLiteral("Plotsnare Project (*.plotsnare)");
const QString kPdfFilter = QStringLiteral("PDF Document (*.pdf)");
const QString kRecentKey = QStringLiteral("recentProjects");
const QString kPastedName = QStringLiteral("Pasted Picture");
// Also keeps the menu's number keys to one digit, 1 to 8.
constexpr int kMaxRecentProjects = 8;
// Unsaved work reaches the recovery file this long after the change that started a quiet spell.
constexpr int kRecoveryDelayMs = 3000;

// Opening a named pipe waits for a writer, and a device may wait for input or act on being opened: a file
// given to OpenFile must be a regular file, said before anything opens it. A path that does not exist or
// cannot be read is left to the readers, which name it and the reason as before.
void RefuseAllButRegularFiles(const QString& path) {
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode)) return;
    QString kind = QStringLiteral("something other than a regular file");
    if (S_ISDIR(status.st_mode))
        kind = QStringLiteral("a folder");
    else if (S_ISFIFO(status.st_mode))
        kind = QStringLiteral("a named pipe (FIFO)");
    else if (S_ISSOCK(status.st_mode))
        kind = QStringLiteral("a socket");
    else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        kind = QStringLiteral("a device");
    throw std::runtime_error(
        QStringLiteral("Cannot open the file \"%1\": it is %2, not a picture or a Plotsnare project.")
            .arg(path, kind)
            .toStdString());
}

// The decoder for a picture file: by extension, else by its first bytes; 0 when it is no picture.
int PictureFilterFor(const QString& path) {
    // A known extension settles the matter without opening the file: "Scan.JPG" gives 1 whatever
    // it holds. Only other names are opened, so only they can throw here.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")) return 1;
    if (suffix == QLatin1String("bmp")) return 2;
    if (suffix == QLatin1String("png")) return 3;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot open the file \"%1\": %2").arg(path, file.errorString()).toStdString());
    // Eight bytes cover the longest of the signatures, the one of PNG. A shorter or empty file
    // simply matches none and gives 0.
    const QByteArray head = file.read(8);
    if (head.startsWith("\xFF\xD8\xFF")) return 1;
    if (head.startsWith("BM")) return 2;
    if (head.startsWith("\x89PNG\r\n\x1A\n")) return 3;
    return 0;
}

// Whatever is not 1 or 2 becomes Png, 0 included, so "no picture" has to be sorted out before, as
// OpenFile does by throwing.
PictureType TypeOfFilter(int filterIndex) {
    return filterIndex == 1 ? PictureType::Jpeg : filterIndex == 2 ? PictureType::Bmp : PictureType::Png;
}

QByteArray PngBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) throw std::runtime_error("The picture cannot be stored as PNG.");
    return bytes;
}

// An opaque RGB888 picture, as the decoders give: alpha is dropped without blending.
QImage OpaquePicture(const QImage& image) {
    // The step through ARGB32 undoes premultiplied colours first. A half-transparent red stored as
    // 128 with alpha 128 becomes 255 again, and RGB32 then drops the alpha. Converted directly, it
    // could come out darkened.
    QImage picture = image.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_RGB32);
    return picture.convertToFormat(QImage::Format_RGB888);
}

}  // namespace

// The project state of the main window: where the work is saved, the picture file it keeps, the
// recovery writer and the drop target.
class ProjectSession : public QObject {
public:
    explicit ProjectSession(TForm1* owner) : QObject(owner), form(owner) {
        recoveryTimer.setSingleShot(true);
        recoveryTimer.setInterval(kRecoveryDelayMs);
        // Each write's outcome reaches the window on its own thread.
        recovery.SetWrittenHandler([this](const QString& error) {
            QMetaObject::invokeMethod(
                this, [this, error] { form->RecoveryWritten(error); }, Qt::QueuedConnection);
        });
    }
    // The window going away ends its run, as a clean exit does (the program's window goes only after its
    // close; a crash runs no destructor).
    ~ProjectSession() override { recovery.Close(); }

    TForm1* form;
    RecoveryWriter recovery;
    QTimer recoveryTimer;
    bool recoveryFailureShown = false;  // once, until a write succeeds again
    // A leftover restored into this window: claimed until this window's own recovery file holds the
    // work, or the work is saved or discarded.
    QString restoredFrom;
    std::unique_ptr<QLockFile> restoredClaim;
    // Belongs to the File menu; null until WireProjectCommands creates it.
    QMenu* recentMenu = nullptr;

protected:
    // Returning true keeps the event from the form; everything not used here goes on to it.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != form) return false;
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Enter and move events both derive from QDropEvent, so one cast serves both. A drag
            // without a usable file is not accepted here.
            auto* drag = static_cast<QDropEvent*>(event);
            if (!DroppedFile(drag->mimeData()).isEmpty()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = DroppedFile(drop->mimeData());
            if (path.isEmpty()) return false;
            drop->acceptProposedAction();
            // After the drop has finished: the unsaved-work question is a modal dialog.
            QTimer::singleShot(0, form, [f = form, path] { f->OpenFile(path); });
            return true;
        }
        return false;
    }

private:
    // Takes exactly one local file. Two files, or a link to a web page, give an empty string,
    // which the callers read as "not for us".
    static QString DroppedFile(const QMimeData* data) {
        if (!data || !data->hasUrls()) return {};
        const QList<QUrl> urls = data->urls();
        return urls.size() == 1 && urls.front().isLocalFile() ? urls.front().toLocalFile() : QString();
    }
};

void TForm1::WireProjectCommands() {
    session = new ProjectSession(this);
    const auto add = [this](QMenu* menu, QAction* before, const QString& text, const char* name,
                            QKeySequence shortcut, auto handler) {
        auto* action = new QAction(text, this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
        menu->insertAction(before, action);
        return action;
    };
    QMenu* file = ui->File1;
    QAction* exit = ui->Exit2;
    file->insertSeparator(exit);
    add(file, exit, QStringLiteral("Open Project…"), "OpenProject1", QKeySequence::Open, &TForm1::OpenProjectClick);
    add(file, exit, QStringLiteral("Save Project"), "SaveProject1", QKeySequence(Qt::CTRL | Qt::Key_S),
        &TForm1::SaveProjectClick);
    add(file, exit, QStringLiteral("Save Project As…"), "SaveProjectAs1", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
        &TForm1::SaveProjectAsClick);
    session->recentMenu = new QMenu(QStringLiteral("Recent Projects"), file);
    session->recentMenu->setObjectName(QStringLiteral("RecentProjects1"));
    file->insertMenu(exit, session->recentMenu);
    connect(session->recentMenu, &QMenu::aboutToShow, this, [this] { FillRecentProjects(); });
    FillRecentProjects();
    file->insertSeparator(exit);
    add(file, exit, QStringLiteral("Import PDF Page…"), "ImportPdfPage1", QKeySequence(), &TForm1::ImportPdfPageClick);
    file->insertSeparator(exit);
    ui->mnuEdit->addSeparator();
    add(ui->mnuEdit, nullptr, QStringLiteral("Paste Picture"), "PastePicture1", QKeySequence::Paste,
        &TForm1::PastePictureClick);

    setAcceptDrops(true);
    installEventFilter(session);

    // Unsaved work: the title's [*], and the recovery file a few seconds after a change.
    connect(doc, &Document::cleanChanged, this, [this](bool clean) {
        if (windowTitle().contains(QLatin1String("[*]"))) setWindowModified(!clean);
    });
    connect(doc, &Document::historyChanged, this, [this] {
        if (HasUnsavedWork()) {
            if (!session->recoveryTimer.isActive()) session->recoveryTimer.start();
        } else {
            WorkIsSafe();
        }
    });
    connect(&session->recoveryTimer, &QTimer::timeout, this, [this] { WriteRecoveryFile(); });
    QTimer::singleShot(0, this, [this] { OfferRecovery(); });
}

bool TForm1::HasUnsavedWork() const {
    return PictureLoaded() && doc->undoStack && !doc->undoStack->isClean();
}

QString TForm1::ProjectPath() const {
    return doc->source.projectPath;
}

QString TForm1::RecoveryPath() const { return session->recovery.Path(); }

void TForm1::UpdateProjectTitle() {
    QString title = doc->source.projectPath.isEmpty()
                        ? windowTitle()
                        : kCaption + QStringLiteral(" - ") + doc->source.projectPath;
    if (!title.contains(QLatin1String("[*]"))) title += QStringLiteral("[*]");
    setWindowTitle(title);
    setWindowModified(HasUnsavedWork());
}

void TForm1::PictureImported(const QString& fileName, int filterIndex) {
    // The file was decoded just now; its bytes are what a project keeps. Should it be gone already, a
    // save stores the decoded pixels as PNG instead.
    QFile file(fileName);
    doc->source.bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    doc->source.type = doc->source.bytes.isEmpty() ? PictureType::Png : TypeOfFilter(filterIndex);
    doc->source.originalPath = QFileInfo(fileName).absoluteFilePath();
    doc->source.projectPath.clear();
    UpdateProjectTitle();
}

PictureSource TForm1::CurrentPictureSource() const {
    return doc->source;
}

void TForm1::SwapPictureSource(PictureSource& source) {
    std::swap(doc->source, source);
}

Project TForm1::CurrentProject() const {
    Project project;
    SnapshotProject(project);
    return project;
}

void TForm1::SnapshotProject(Project& project) const {
    if (ImportInProgress()) throw std::runtime_error("A picture is still being imported; save when it is in.");
    if (doc->source.bytes.isEmpty()) {
        project.pictureBytes = PngBytes(*doc->sourceImage);
        project.pictureType = PictureType::Png;
    } else {
        project.pictureBytes = doc->source.bytes;
        project.pictureType = doc->source.type;
    }
    doc->SnapshotWork(project);
}

// ---------------------------------------------------------------- open and save

void TForm1::OpenProject(const QString& path) {
    // Everything is read, checked and decoded before the window changes.
    InstallProject(ReadProjectFile(path), path);
    RememberRecentProject(doc->source.projectPath);
}

void TForm1::InstallProject(OpenedProject opened, const QString& path) {
    LineList built = BuildLines(opened.project.lines, opened.project.calibration);
    const QString folder = QFileInfo(path).absolutePath() + QLatin1Char('/');
    const QString pictureName =
        opened.project.originalPath.isEmpty() ? QFileInfo(path).absoluteFilePath() : opened.project.originalPath;
    // Opening a project is not taken back: the undo steps go with the work it replaces.
    const std::unique_ptr<ReplacedWork> replaced = InstallPicture(std::move(opened.picture), pictureName);
    doc->calibration = opened.project.calibration;
    doc->lines = std::move(built);
    doc->currentLine =
        opened.project.currentLine >= 0 ? doc->lines[std::size_t(opened.project.currentLine)].get() : nullptr;
    dialogFolder = folder;
    doc->source.bytes = std::move(opened.project.pictureBytes);
    doc->source.type = opened.project.pictureType;
    doc->source.originalPath = opened.project.originalPath;
    doc->source.projectPath = QFileInfo(path).absoluteFilePath();
    doc->undoStack->clear();
    doc->AnnouncePictureReplaced();
    UpdateProjectTitle();
}

void TForm1::SaveProject(const QString& path) {
    Project project = CurrentProject();
    WriteProjectFile(path, project);
    doc->source.projectPath = QFileInfo(path).absoluteFilePath();
    doc->undoStack->setClean();
    WorkIsSafe();
    UpdateProjectTitle();
    RememberRecentProject(doc->source.projectPath);
}

void TForm1::OpenProjectClick() {
    // Asked before the file dialog. Cancelling either one leaves the work untouched.
    if (!MayReplaceWork()) return;
    int filterIndex = 1;
    QString fileName;
    if (!CurrentPrompts().OpenFile(this, QStringLiteral("Open Project"), dialogFolder, kProjectFilter, filterIndex,
                                   fileName))
        return;
    OpenProject(fileName);
}

bool TForm1::SaveProjectClick() {
    if (!PictureLoaded()) return false;
    if (doc->source.projectPath.isEmpty()) return SaveProjectAsClick();
    SaveProject(doc->source.projectPath);
    return true;
}

bool TForm1::SaveProjectAsClick() {
    if (!PictureLoaded()) return false;
    const QString proposed =
        doc->source.projectPath.isEmpty()
            ? DefaultExportName(QString::fromLocal8Bit(doc->imageFileName), QStringLiteral(".plotsnare"))
            : QFileInfo(doc->source.projectPath).fileName();
    QString fileName;
    if (!CurrentPrompts().SaveFile(this, QStringLiteral("Save Project As"), dialogFolder, kProjectFilter, proposed,
                                   fileName))
        return false;
    SaveProject(fileName);
    dialogFolder = QFileInfo(fileName).absolutePath() + QLatin1Char('/');
    return true;
}

// True when the caller may go on: nothing is unsaved, the save succeeded, or the user discards the
// changes. Call it before the first change to the work.
bool TForm1::MayReplaceWork() {
    if (!HasUnsavedWork()) return true;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Plotsnare"),
                    QStringLiteral("The work has changes that are not saved. Save them first?"),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("UnsavedWorkQuestion"));
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save: {
            // Starts as false, so a save that throws or whose dialog is cancelled counts as "do
            // not replace".
            bool saved = false;
            Guarded([&] { saved = SaveProjectClick(); });
            return saved;
        }
        case QMessageBox::Discard: return true;
        default: return false;
    }
}

void TForm1::WorkClosed() {
    WorkIsSafe();
    session->recovery.Close();
}

// ---------------------------------------------------------------- recent projects

void TForm1::RememberRecentProject(const QString& path) {
    QSettings settings;
    QStringList recent = settings.value(kRecentKey).toStringList();
    // Removing before prepending moves a known project to the front instead of listing it twice:
    // A, B, C becomes C, A, B when C is saved.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kMaxRecentProjects) recent.removeLast();
    settings.setValue(kRecentKey, recent);
    session->recentMenu->setEnabled(true);  // a disabled submenu never asks to be filled
}

void TForm1::FillRecentProjects() {
    QMenu* menu = session->recentMenu;
    // Also deletes the old actions, which the menu owns, together with their connections.
    menu->clear();
    const QStringList recent = QSettings().value(kRecentKey).toStringList();
    for (int i = 0; i < recent.size() && i < kMaxRecentProjects; ++i) {
        const QString path = recent[i];
        // The third entry reads "&3" and the path, so the key 3 picks it. The path is put in last,
        // so a percent sign in it is not taken for a placeholder.
        QAction* action = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(path));
        connect(action, &QAction::triggered, this, [this, path] {
            Guarded([&] {
                if (!MayReplaceWork()) return;
                try {
                    OpenProject(path);
                } catch (const std::exception&) {
                    // Only a project that is gone leaves the list; one that exists but cannot be
                    // read stays. The exception is passed on in both cases, so the failure is
                    // still reported.
                    if (!QFileInfo::exists(path)) {
                        QSettings settings;
                        QStringList list = settings.value(kRecentKey).toStringList();
                        list.removeAll(path);
                        settings.setValue(kRecentKey, list);
                    }
                    throw;
                }
            });
        });
    }
    menu->setEnabled(!recent.isEmpty());
}

// ---------------------------------------------------------------- recovery

void TForm1::WriteRecoveryFile() {
    if (!HasUnsavedWork()) return;
    try {
        Project project = session->recovery.TakeSpare();
        SnapshotProject(project);
        project.projectPath = doc->source.projectPath;
        session->recovery.Write(std::move(project));
    } catch (const std::exception&) {
        // A picture still coming in: the next change tries again.
    }
}

// For when the file must be complete on return. The pending timer is dropped, the write is started
// now, and then its end is awaited.
void TForm1::FlushRecoveryFile() {
    session->recoveryTimer.stop();
    WriteRecoveryFile();
    session->recovery.WaitForWrites();
}

void TForm1::WorkIsSafe() {
    session->recoveryTimer.stop();
    session->recovery.Remove();
    DropRestoredLeftover();
}

void TForm1::DropRestoredLeftover() {
    if (session->restoredFrom.isEmpty()) return;
    RemoveRecoveryFile(session->restoredFrom);
    session->restoredFrom.clear();
    session->restoredClaim.reset();
}

void TForm1::RecoveryWritten(const QString& error) {
    if (error.isEmpty()) {
        session->recoveryFailureShown = false;
        // The restored work is kept by this window's own recovery file now.
        if (HasUnsavedWork()) DropRestoredLeftover();
        return;
    }
    if (session->recoveryFailureShown) return;
    session->recoveryFailureShown = true;
    const QString text =
        QStringLiteral(
            "Crash protection is not working: the unsaved work cannot be written to the recovery file. "
            "%1\n\nThe last recovery file that was written is kept, but it lacks the changes since. "
            "Save the project to keep them; Plotsnare says this again only after the recovery file "
            "has been written once more.")
            .arg(error);
    // Not in the middle of a drag: the message waits until the buttons are up.
    const auto show = [this, text](const auto& self) -> void {
        if (QGuiApplication::mouseButtons() != Qt::NoButton) {
            QTimer::singleShot(100, this, [self] { self(self); });
            return;
        }
        CurrentPrompts().ShowMessage(this, Prompts::MessageType::Warning, QStringLiteral("Plotsnare"), text);
    };
    show(show);
}

void TForm1::OfferRecovery() {
    for (const QString& path : LeftoverRecoveryFiles()) {
        std::unique_ptr<QLockFile> claim = ClaimLeftoverRecovery(path);
        if (!claim) continue;  // another start offers it now
        if (!HoldsRecoveredWork(path)) {
            // Nothing to restore: a run that never wrote its work, or an empty file.
            RemoveRecoveryFile(path);
            continue;
        }
        OfferLeftover(path, std::move(claim));
        return;  // one at a time; the next start offers the next
    }
}

void TForm1::OfferLeftover(const QString& path, std::unique_ptr<QLockFile> claim) {
    // Read before the question, so that work which cannot come back is never offered as if it could.
    std::optional<OpenedProject> opened;
    QString unreadable;
    try {
        opened = ReadRecoveryFile(path);
    } catch (const std::exception& e) {
        unreadable = QString::fromUtf8(e.what());
    }
    const QString kept =
        QStringLiteral("The recovery file \"%1\" is kept and offered again at the next start.").arg(path);
    if (!opened) {
        QMessageBox box(
            QMessageBox::Warning, QStringLiteral("Plotsnare"),
            QStringLiteral("Plotsnare did not close properly, but the work that was not saved cannot be "
                           "restored now. %1\n\n%2 Discard it if you do not need it.")
                .arg(unreadable, kept),
            QMessageBox::NoButton, this);
        box.setObjectName(QStringLiteral("RecoveryUnreadable"));
        QPushButton* keep = box.addButton(QStringLiteral("Keep"), QMessageBox::AcceptRole);
        QAbstractButton* discard = box.addButton(QMessageBox::Discard);
        box.setDefaultButton(keep);
        box.setEscapeButton(keep);
        box.exec();
        if (box.clickedButton() == discard) RemoveRecoveryFile(path);
        return;
    }
    QMessageBox box(
        QMessageBox::Question, QStringLiteral("Plotsnare"),
        QStringLiteral("Plotsnare did not close properly. Restore the work that was not saved (%1)?")
            .arg(QLocale::system().toString(RecoveryFileTime(path), QLocale::ShortFormat)),
        QMessageBox::NoButton, this);
    box.setObjectName(QStringLiteral("RecoveryQuestion"));
    QPushButton* restore = box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Discard);
    box.setDefaultButton(restore);
    box.exec();
    if (box.clickedButton() != static_cast<QAbstractButton*>(restore)) {
        RemoveRecoveryFile(path);
        return;
    }
    try {
        const QString savedAs = opened->project.projectPath;
        InstallProject(std::move(*opened), path);
        doc->source.projectPath = savedAs;
        if (savedAs.isEmpty()) {
            const QString name = doc->source.originalPath.isEmpty() ? kPastedName : doc->source.originalPath;
            setWindowTitle(kCaption + QStringLiteral(" - ") + name);
            doc->imageFileName = name.toLocal8Bit();
        }
        doc->undoStack->resetClean();  // the restored work is still unsaved
        UpdateProjectTitle();
    } catch (const std::exception& e) {
        CurrentPrompts().ShowMessage(
            this, Prompts::MessageType::Warning, QStringLiteral("Plotsnare"),
            QStringLiteral("The work that was not saved cannot be restored: %1\n\n%2")
                .arg(QString::fromUtf8(e.what()), kept));
        return;
    }
    // The leftover goes once this window's own recovery file holds the work (or the work is saved or
    // discarded before that); until then a crash finds it again.
    session->restoredFrom = path;
    session->restoredClaim = std::move(claim);
    WriteRecoveryFile();
}

// ---------------------------------------------------------------- other ways in

void TForm1::OpenFile(const QString& path) {
    Guarded([&] {
        RefuseAllButRegularFiles(path);
        const QString suffix = QFileInfo(path).suffix().toLower();
        const bool project = suffix == QLatin1String("plotsnare") ||
                             (suffix != QLatin1String("png") && suffix != QLatin1String("jpg") &&
                              suffix != QLatin1String("jpeg") && suffix != QLatin1String("bmp") && LooksLikeProjectFile(path));
        const int filterIndex = project ? 0 : PictureFilterFor(path);
        if (!project && filterIndex == 0)
            throw std::runtime_error(
                QStringLiteral("The file \"%1\" is neither a JPEG, BMP or PNG picture nor a Plotsnare project.")
                    .arg(path)
                    .toStdString());
        if (!MayReplaceWork()) return;
        if (project) OpenProject(path);
        else ImportPicture(path, filterIndex);
    });
}

void TForm1::InstallOutsidePicture(QImage picture, const QString& name, const QString& shownName,
                                   const QString& stepName) {
    const QImage opaque = OpaquePicture(picture);
    QByteArray bytes = PngBytes(opaque);
    const QString folder = dialogFolder;
    std::unique_ptr<ReplacedWork> replaced = InstallPicture(opaque, name);
    dialogFolder = folder;
    setWindowTitle(kCaption + QStringLiteral(" - ") + shownName);
    doc->source.bytes = std::move(bytes);
    doc->source.type = PictureType::Png;
    doc->source.originalPath.clear();
    doc->source.projectPath.clear();
    UpdateProjectTitle();
    PushImportStep(std::move(replaced), stepName);
}

namespace {

[[noreturn]] void RefuseLargePaste(QSize size) {
    const auto megapixels = [](long long pixels) {
        const long long tenths = (pixels + 99'999) / 100'000;
        return tenths % 10 == 0 ? QStringLiteral("%1 megapixels").arg(tenths / 10)
                                : QStringLiteral("%1.%2 megapixels").arg(tenths / 10).arg(tenths % 10);
    };
    throw std::runtime_error(
        QStringLiteral(
            "The picture on the clipboard is %1 × %2 pixels (%3); Plotsnare opens pictures of up to %4.")
            .arg(size.width())
            .arg(size.height())
            .arg(megapixels(static_cast<long long>(size.width()) * size.height()),
                 megapixels(kMaxPicturePixels))
            .toStdString());
}

// The size a picture's bytes declare, before anything is decoded; invalid when unknown. Qt's BMP reader
// does not tell it, so a BMP's header is read here: width and height at bytes 18 and 22 (16-bit ones in
// the 12-byte header of OS/2 1.x; a negative height stores the rows top down).
QSize DeclaredSize(QImageReader& reader, const QByteArray& bytes) {
    const QSize size = reader.size();
    if (size.isValid() || bytes.size() < 26 || !bytes.startsWith("BM")) return size;
    const char* header = bytes.constData() + 14;
    if (qFromLittleEndian<quint32>(header) == 12)
        return {qFromLittleEndian<quint16>(header + 4), qFromLittleEndian<quint16>(header + 6)};
    if (qFromLittleEndian<quint32>(header) < 40) return {};
    const auto side = [](qint32 v) { return int(std::min<qint64>(std::abs(qint64(v)), INT_MAX)); };
    return {side(qFromLittleEndian<qint32>(header + 4)), side(qFromLittleEndian<qint32>(header + 8))};
}

// The picture on the clipboard; null when it holds none. Another program's picture comes as the bytes of
// a picture format, which Qt's readers decode only up to 128 MB (about 5800 × 5800 pixels) by default:
// here the size the bytes declare is held to the picture limit instead, before anything is decoded.
// Throws when the picture is larger.
QImage ClipboardPicture() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data) return {};
    // The picture formats Qt reads, PNG first, as it takes them.
    QStringList formats{QStringLiteral("image/png")};
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        if (type != "image/png") formats << QString::fromLatin1(type);
    for (const QString& format : formats) {
        if (!data->hasFormat(format)) continue;
        QByteArray bytes = data->data(format);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QSize size = DeclaredSize(reader, bytes);
        if (!size.isValid()) continue;
        if (static_cast<long long>(size.width()) * size.height() > kMaxPicturePixels) RefuseLargePaste(size);
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(0);  // none: the size is within the picture limit
        const QImage image = reader.read();
        QImageReader::setAllocationLimit(limit);
        if (!image.isNull()) return image;
    }
    // A picture of this program's own, or one in no picture format.
    const QImage image = QGuiApplication::clipboard()->image();
    if (static_cast<long long>(image.width()) * image.height() > kMaxPicturePixels)
        RefuseLargePaste(image.size());
    return image;
}

}  // namespace

void TForm1::PastePictureClick() {
    const QImage image = ClipboardPicture();
    if (image.isNull()) {
        MessageDlg(this, QStringLiteral("The clipboard holds no picture."), Prompts::MessageType::Information);
        return;
    }
    if (!MayReplaceWork()) return;
    InstallOutsidePicture(image, dialogFolder + kPastedName, kPastedName, QStringLiteral("Paste Picture"));
}

void TForm1::ImportPdfPageClick() {
    if (!MayReplaceWork()) return;
    int filterIndex = 1;
    QString fileName;
    if (!CurrentPrompts().OpenFile(this, QStringLiteral("Import PDF Page"), dialogFolder, kPdfFilter, filterIndex,
                                   fileName))
        return;
    PdfPageChoice choice;
    if (!ChoosePdfPage(this, fileName, choice)) return;
    QImage page;
    if (!RenderChosenPdfPage(this, fileName, choice, page)) return;
    const QFileInfo info(fileName);
    const QString name = QStringLiteral("%1 page %2").arg(info.completeBaseName()).arg(choice.page + 1);
    const QSize pixels = page.size();
    InstallOutsidePicture(page, info.absolutePath() + QLatin1Char('/') + name, name, QStringLiteral("Import PDF Page"));
    dialogFolder = info.absolutePath() + QLatin1Char('/');
    ApplyPdfVectorChoice(*doc, choice, pixels);
}
