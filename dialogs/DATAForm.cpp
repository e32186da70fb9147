#include "dialogs/DATAForm.h"

#include "app/SelectTool.h"
#include "app/Unit1.h"
#include "core/Calibration.h"
#include "core/NumberText.h"
#include "dialogs/PointGrid.h"
#include "dialogs/Scale.h"
#include "document/Document.h"
#include "edit/LineCommands.h"
#include "platform/Colors.h"
#include "platform/Prompts.h"
#include "ui_DATAForm.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QUndoStack>

QPointer<TForm3> Form3;

namespace {

struct NamedColor {
    TColor color;
    const char* name;
};

// The standard colour list of a colour drop-down, then the four extended colours, in the usual order.
constexpr NamedColor kColorList[] = {
    {0x000000, "Black"},       {0x000080, "Maroon"},   {0x008000, "Green"}, {0x008080, "Olive"},
    {0x800000, "Navy"},        {0x800080, "Purple"},   {0x808000, "Teal"},  {0x808080, "Gray"},
    {0xC0C0C0, "Silver"},      {0x0000FF, "Red"},      {0x00FF00, "Lime"},  {0x00FFFF, "Yellow"},
    {0xFF0000, "Blue"},        {0xFF00FF, "Fuchsia"},  {0xFFFF00, "Aqua"},  {0xFFFFFF, "White"},
    {0xC0DCC0, "Money Green"}, {0xF0CAA6, "Sky Blue"}, {0xF0FBFF, "Cream"}, {0xA4A0A0, "Medium Gray"},
};

constexpr QSize kSwatchSize(22, 12);  // px

QIcon Swatch(TColor color) {
    QPixmap pixmap(kSwatchSize);
    pixmap.fill(ToQColor(color));
    QPainter painter(&pixmap);
    painter.setPen(Qt::black);
    painter.drawRect(0, 0, kSwatchSize.width() - 1, kSwatchSize.height() - 1);
    return QIcon(pixmap);
}

QString ProblemText(CalibrationProblem problem) {
    switch (problem) {
        case CalibrationProblem::XPointsStacked:
            return QStringLiteral(
                "The two X reference points lie in the same picture column, so X values cannot be computed. "
                "Pick them again at different places on the X axis.");
        case CalibrationProblem::YPointsLevel:
            return QStringLiteral(
                "The two Y reference points lie in the same picture row, so Y values cannot be computed. "
                "Pick them again at different places on the Y axis.");
        case CalibrationProblem::AxesParallel:
            return QStringLiteral(
                "The X axis and the Y axis run in the same direction on the picture, so no values can be "
                "computed. Pick the reference points again so that the two axes cross.");
        case CalibrationProblem::PerspectivePointsCollinear:
            return QStringLiteral(
                "Three of the four perspective points lie on one straight line, so no values can be computed. "
                "Pick them again, for example at the four corners of the plot frame.");
        case CalibrationProblem::PerspectiveValuesCollinear:
            return QStringLiteral(
                "The chart values of three of the four perspective points lie on one straight line, so no "
                "values can be computed. Type the values again.");
        case CalibrationProblem::PerspectiveCrossed:
            return QStringLiteral(
                "The chart values of the four perspective points go round them in another order than the "
                "points on the picture. Check which values belong to which point.");
        case CalibrationProblem::NotComplete:
            return QStringLiteral("Set the Scale first!");
        case CalibrationProblem::None:
            break;
    }
    return {};
}

// What Edit > Undo calls a step on a line: the command and the line's name.
QString StepText(const char* command, const QString& lineName) {
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(command), lineName);
}

}  // namespace

TForm3::TForm3(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TForm3>()) {
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(472, 387);
    // Tab follows the layout: the new line's boxes top to bottom, the line commands, Close, then the
    // grid, which hands Tab on instead of keeping it among its cells. The grid keeps the first focus.
    ui->StringGridstrngrd1->setTabKeyNavigation(false);
    QWidget* const order[] = {ui->edt1, ui->clrbx1, ui->cbb2, ui->cbb3, ui->btn1, ui->cbb1,
                              ui->btn2, ui->btn3, ui->btn4, ui->btn5, ui->StringGridstrngrd1};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    ui->StringGridstrngrd1->setFocus();
    DialogLook::ApplyDesignFont(this);
    DialogLook::MakeBlueBold(ui->lbl4, 11);
    DialogLook::MakeBlueBold(ui->lbl5, 11);

    ui->clrbx1->setIconSize(kSwatchSize);
    for (const NamedColor& c : kColorList)
        ui->clrbx1->addItem(Swatch(c.color), QString::fromLatin1(c.name), c.color);
    SetSelectedColor(clLime);

    connect(ui->btn1, &QPushButton::clicked, this, &TForm3::btn1Click);
    connect(ui->btn2, &QPushButton::clicked, this, &TForm3::btn2Click);
    connect(ui->btn3, &QPushButton::clicked, this, &TForm3::btn3Click);
    connect(ui->btn4, &QPushButton::clicked, this, &TForm3::btn4Click);
    connect(ui->btn5, &QPushButton::clicked, this, &TForm3::btn5Click);
    // Only the user's choice: code that sets the index must not load the line's pen into the controls.
    connect(ui->cbb1, &QComboBox::activated, this, &TForm3::cbb1Change);
    // In Select Points mode the grid's rows and the picture's selection follow each other.
    if (Form1 && Form1->selectTool) Form1->selectTool->AttachGrid(ui->StringGridstrngrd1);
    if (Form1) FollowDocument(Form1->document());
}

void TForm3::FollowDocument(Document& doc) {
    doc_ = &doc;
    connect(&doc, &Document::pointsAppended, this,
            [this](const DataPointList* line, int, int count) { PointsAppended(line, count); });
    connect(&doc, &Document::pointsRemovedFromEnd, this, &TForm3::PointsRemovedFromEnd);
    connect(&doc, &Document::pointsMoved, this, &TForm3::PointsMoved);
    connect(&doc, &Document::pointsReplaced, this, [this](const DataPointList* line) {
        if (doc_ && line == doc_->currentLine) ShowPoints(doc_->currentLine);
    });
    connect(&doc, &Document::calibrationChanged, this, [this] {
        if (doc_) ShowPoints(doc_->currentLine);  // every point has new values
    });
    auto linesChanged = [this] {
        if (doc_) ShowLines(doc_->lines, doc_->currentLine);
    };
    for (auto signal : {&Document::pictureReplaced, &Document::currentLineChanged})
        connect(&doc, signal, this, linesChanged);
    for (auto signal : {&Document::lineAdded, &Document::lineRemoved, &Document::lineRestyled})
        connect(&doc, signal, this, linesChanged);
}

// The grid shows the current line only; a change to another line shows in the scene alone.
void TForm3::PointsAppended(const DataPointList* line, int count) {
    if (!doc_ || line != doc_->currentLine) return;
    TPointGrid* grid = Grid();
    if (count == 1) {
        // The grid-row protocol: the blank last row takes the point, a new blank row follows.
        grid->SetRowCount(grid->RowCount() + 1);
        grid->SetPointRow(grid->RowCount() - 2, line->PointCount(), line->GetPoint(line->PointCount() - 1));
    } else {
        ShowPoints(doc_->currentLine);
    }
}

void TForm3::PointsRemovedFromEnd(const DataPointList* line, int count) {
    if (!doc_ || line != doc_->currentLine) return;
    // The grid-row protocol: the removed points' rows go, the last remaining row becomes blank.
    TPointGrid* grid = Grid();
    grid->SetRowCount(grid->RowCount() - count);
    grid->ClearRow(grid->RowCount() - 1);
}

void TForm3::PointsMoved(const DataPointList* line, const std::vector<int>& indices) {
    if (!doc_ || line != doc_->currentLine) return;
    TPointGrid* grid = Grid();
    for (int i : indices) grid->SetPointRow(i + 1, i + 1, line->GetPoint(i));
}

TForm3::~TForm3() = default;

TPointGrid* TForm3::Grid() const {
    return ui->StringGridstrngrd1;
}

TColor TForm3::SelectedColor() const {
    const QVariant data = ui->clrbx1->currentData();
    return data.isValid() ? data.value<TColor>() : clBlack;
}

void TForm3::SetSelectedColor(TColor color) {
    int index = ui->clrbx1->findData(color);
    if (index < 0) {
        ui->clrbx1->addItem(Swatch(color), QStringLiteral("Custom"), color);
        index = ui->clrbx1->count() - 1;
    }
    ui->clrbx1->setCurrentIndex(index);
}

LinePen TForm3::ControlsPen(const QString& name) const {
    return LinePen{name, SelectedColor(), ui->cbb2->currentIndex() + 1, static_cast<TPenStyle>(ui->cbb3->currentIndex())};
}

void TForm3::LoadLines(const LineList& lines) {
    ui->cbb1->clear();
    for (const auto& line : lines) ui->cbb1->addItem(line->name);
    ui->cbb1->setCurrentIndex(ui->cbb1->count() > 0 ? 0 : -1);
    if (!Form1) return;
    if (ui->cbb1->currentIndex() >= 0) {
        Form1->document().ChangeCurrentLine(lines.front().get());
        ShowPoints(Form1->document().currentLine);
    } else {
        Form1->document().ChangeCurrentLine(nullptr);
        ClearGrid();
    }
}

void TForm3::ShowLines(const LineList& lines, DataPointList* current) {
    ui->cbb1->clear();
    int chosen = -1;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ui->cbb1->addItem(lines[i]->name);
        if (lines[i].get() == current) chosen = static_cast<int>(i);
    }
    ui->cbb1->setCurrentIndex(chosen);
    ShowPoints(current);
}

void TForm3::ClearGrid() {
    ui->StringGridstrngrd1->ClearCells();
}

void TForm3::ShowPoints(DataPointList* line) {
    ClearGrid();
    if (doc_) ui->StringGridstrngrd1->SetAxisFormats(doc_->calibration.xValues, doc_->calibration.yValues);
    if (!line) return;
    ui->StringGridstrngrd1->ShowLine(*line);
}

void TForm3::ShowReadout(const QString& x, const QString& y) {
    ui->lbl4->setText(QStringLiteral("X : ") + x);
    ui->lbl5->setText(QStringLiteral("Y : ") + y);
}

// Add Line: a new, empty line with the pen in the controls becomes the current line.
void TForm3::btn1Click() {
    if (!Form1) return;
    const QString name = Trim(ui->edt1->text());
    if (name.isEmpty()) {
        MessageDlg(this, QStringLiteral("Input a line name!"), Prompts::MessageType::Warning);
        return;
    }
    for (int i = 0; i < ui->cbb1->count(); ++i) {
        if (ui->cbb1->itemText(i) == name) {  // case matters: "Line1" and "line1" are two lines
            MessageDlg(this, QStringLiteral("Duplicate line name!"), Prompts::MessageType::Warning);
            return;
        }
    }
    // One step: the line is appended and becomes current; the chooser and the grid follow.
    Document& doc = Form1->document();
    doc.Push(new AddLineCommand(doc, ControlsPen(name), StepText("Add Line", name)));
}

// Choose Line: the chosen line becomes current (a step of its own) and its pen is loaded; the name box
// keeps its text.
void TForm3::cbb1Change() {
    const int index = ui->cbb1->currentIndex();
    if (index < 0 || !Form1 || index >= static_cast<int>(Form1->document().lines.size())) {
        ClearGrid();
        return;
    }
    Document& doc = Form1->document();
    DataPointList* line = doc.lines[static_cast<std::size_t>(index)].get();
    SetSelectedColor(line->color);
    ui->cbb2->setCurrentIndex(line->width - 1);
    ui->cbb3->setCurrentIndex(static_cast<int>(line->style));
    if (line == doc.currentLine)
        ShowPoints(line);
    else
        doc.ChooseLine(index, StepText("Choose Line", line->name));  // the chooser and the grid follow
}

// Update Line: the current line takes the name and pen of the controls. No duplicate check: two lines
// may share a name after an update.
void TForm3::btn3Click() {
    const int index = ui->cbb1->currentIndex();
    if (index < 0 || !Form1 || !Form1->document().currentLine) return;
    const QString name = Trim(ui->edt1->text());
    if (name.isEmpty()) {
        MessageDlg(this, QStringLiteral("Input a line name!"), Prompts::MessageType::Warning);
        return;
    }
    Document& doc = Form1->document();
    doc.Push(new UpdateLineCommand(doc, index, ControlsPen(name), StepText("Update Line", name)));
}

// Delete Line: the chosen line goes with its points; the last remaining line becomes current.
void TForm3::btn2Click() {
    const int index = ui->cbb1->currentIndex();
    if (index < 0 || !Form1 || index >= static_cast<int>(Form1->document().lines.size())) return;
    // The step keeps the line, so taking it back brings back the same line with its points.
    Document& doc = Form1->document();
    doc.Push(new DeleteLineCommand(doc, index, StepText("Delete Line", doc.lines[std::size_t(index)]->name)));
}

// Clear Line: the current line loses its points but keeps its name and pen.
void TForm3::btn4Click() {
    if (!Form1 || !Form1->document().currentLine) return;
    Document& doc = Form1->document();
    doc.Push(
        new ClearLineCommand(doc, doc.CurrentLineIndex(), StepText("Clear Line", doc.currentLine->name)));
}

void TForm3::btn5Click() {
    close();
}

void TForm3::closeEvent(QCloseEvent* event) {
    if (Form1) {
        Form1->SetMode(pmNone);
        Form1->FocusMainWindow();
    }
    event->accept();
    // Deleted later (WA_DeleteOnClose); from now on the dialog counts as gone, so nothing fills its grid
    // with points that may be freed before the deletion, and the next opening builds a fresh dialog.
    if (doc_) doc_->disconnect(this);
    doc_ = nullptr;
    ClearGrid();
    if (Form3 == this) Form3 = nullptr;
}

void TForm3::keyPressEvent(QKeyEvent* event) {
    // Enter in Caption adds the line, as Add Line does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() == ui->edt1) {
        ui->btn1->click();
        return;
    }
    if (!DialogLook::PressFocusedButton(this, event)) QDialog::keyPressEvent(event);
}

// "Point Capture Mode": needs a calibration that converts; a new dialog makes the first line current, an
// open one only comes forward.
void TForm1::btn6Click() {
    if (!doc->calibration.Complete()) {
        MessageDlg(this, QStringLiteral("Set the Scale first!"), Prompts::MessageType::Information);
        return;
    }
    // Picked points that cannot define a conversion would turn every captured point into empty values:
    // no capture mode then, but the data dialog still opens, the place to see, rename or delete doc->lines.
    const CalibrationProblem problem = CheckCalibration(doc->calibration);
    if (problem == CalibrationProblem::None) SetMode(pmCapture);
    if (Form3) {
        Form3->show();
        Form3->raise();
        Form3->activateWindow();
    } else {
        Form3 = new TForm3(this);
        Form3->LoadLines(doc->lines);
        Form3->ShowPoints(doc->currentLine);
        Form3->show();
    }
    if (problem != CalibrationProblem::None)
        MessageDlg(this,
                   ProblemText(problem) +
                       QStringLiteral(" The Data window is open for your doc->lines, but clicks on the "
                                      "picture capture no points until then."),
                   Prompts::MessageType::Information);
}
