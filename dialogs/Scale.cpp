#include "dialogs/Scale.h"

#include "app/Unit1.h"
#include "core/NumberText.h"
#include "platform/Colors.h"
#include "platform/Fonts.h"
#include "platform/Prompts.h"
#include "ui_Scale.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPushButton>

#include <utility>

QPointer<TForm2> Form2;

namespace {
const QString kBoxFormat = QStringLiteral("0.##########");
}

namespace DialogLook {

void ApplyDesignFont(QWidget* dialog) {
    dialog->setFont(DesignFont(QStringLiteral("Tahoma"), 10));
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void MakeBlueBold(QLabel* label, int pixelHeight) {
    label->setFont(DesignFont(QStringLiteral("Tahoma"), pixelHeight, true));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ToQColor(clBlue));
    label->setPalette(p);
}

bool PressFocusedButton(QWidget* dialog, QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
    if (auto* button = qobject_cast<QPushButton*>(dialog->focusWidget())) {
        button->click();
        return true;
    }
    return false;
}

}  // namespace DialogLook

TForm2::TForm2(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui(std::make_unique<Ui::TForm2>()) {
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFixedSize(393, 221);
    DialogLook::ApplyDesignFont(this);
    for (QLabel* label : {ui->lbl5, ui->lbl6, ui->lbl7, ui->lbl8}) DialogLook::MakeBlueBold(label, 10);

    connect(ui->btn1, &QPushButton::clicked, this, &TForm2::btn1Click);
    connect(ui->btn2, &QPushButton::clicked, this, &TForm2::btn2Click);
    connect(ui->btn3, &QPushButton::clicked, this, &TForm2::btn3Click);
    connect(ui->btn4, &QPushButton::clicked, this, &TForm2::btn4Click);
    connect(ui->btn5, &QPushButton::clicked, this, &TForm2::btn5Click);
    connect(ui->btn6, &QPushButton::clicked, this, &TForm2::btn6Click);
    connect(ui->btn7, &QPushButton::clicked, this, &TForm2::btn7Click);
}

TForm2::~TForm2() = default;

void TForm2::ShowScale(double xMin, double xMax, double yMin, double yMax) {
    const QChar sep = TForm1::DecimalSeparator();
    ui->edt1->setText(FormatFloat(kBoxFormat, xMin, sep));
    ui->edt2->setText(FormatFloat(kBoxFormat, xMax, sep));
    ui->edt3->setText(FormatFloat(kBoxFormat, yMin, sep));
    ui->edt4->setText(FormatFloat(kBoxFormat, yMax, sep));
    ShowCurrentLabels(xMin, xMax, yMin, yMax);
}

void TForm2::ShowCurrentLabels(double xMin, double xMax, double yMin, double yMax) {
    const QChar sep = TForm1::DecimalSeparator();
    ui->lbl5->setText(QStringLiteral("Current Xmin : ") + FloatToStr(xMin, sep));
    ui->lbl6->setText(QStringLiteral("Current Xmax : ") + FloatToStr(xMax, sep));
    ui->lbl7->setText(QStringLiteral("Current Ymin : ") + FloatToStr(yMin, sep));
    ui->lbl8->setText(QStringLiteral("Current Ymax : ") + FloatToStr(yMax, sep));
}

// Update Scale. A box that does not convert is reported and ends the attempt: values converted before
// it are neither stored nor shown, so a half-applied calibration never arises.
void TForm2::btn1Click() {
    if (!Form1) return;
    const QChar sep = TForm1::DecimalSeparator();
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    try {
        xMin = StrToFloat(Trim(ui->edt1->text()), sep);
        xMax = StrToFloat(Trim(ui->edt2->text()), sep);
        yMin = StrToFloat(Trim(ui->edt3->text()), sep);
        yMax = StrToFloat(Trim(ui->edt4->text()), sep);
    } catch (const NumberConversionError& e) {
        MessageDlg(this, e.message(), Prompts::MessageType::Warning);
        return;
    }

    // The message boxes run their own event loop: the dialog or the main window may be gone after them.
    const QPointer<TForm2> self(this);
    if (xMin >= xMax)
        MessageDlg(this, QStringLiteral("\"Xmin\" must smaller than \"Xmax\"!"),
                   Prompts::MessageType::Warning);
    if (yMin >= yMax)
        MessageDlg(this, QStringLiteral("\"Ymin\" must smaller than \"Ymax\"!"),
                   Prompts::MessageType::Warning);
    if (!Form1) return;

    Calibration& c = Form1->calibration;
    bool changed = false;
    // Exact comparison on purpose: any typed difference, however small, is applied.
    for (auto [candidate, field] : {std::pair{xMin, &c.xMinValue}, std::pair{xMax, &c.xMaxValue},
                                    std::pair{yMin, &c.yMinValue}, std::pair{yMax, &c.yMaxValue}}) {
        if (candidate != *field) {
            *field = candidate;
            changed = true;
        }
    }
    if (changed) {
        Form1->RecalculatePoints();
        Form1->RedrawImage();
        Form1->RefreshGrid();
    }
    if (self) self->ShowCurrentLabels(xMin, xMax, yMin, yMax);
}

void TForm2::btn2Click() {
    close();
}

void TForm2::StartPicking(int mode) {
    if (!Form1 || !Form1->sourceImage) return;
    Form1->mode = static_cast<PickMode>(mode);
    Form1->FocusMainWindow();
}

void TForm2::btn3Click() {
    StartPicking(pmXmin);
}
void TForm2::btn4Click() {
    StartPicking(pmXmax);
}
void TForm2::btn5Click() {
    StartPicking(pmYmin);
}
void TForm2::btn6Click() {
    StartPicking(pmYmax);
}

void TForm2::btn7Click() {
    if (Form1) {
        Form1->mode = pmNone;
        Form1->FocusMainWindow();
    }
    close();
}

void TForm2::closeEvent(QCloseEvent* event) {
    if (Form1) {
        Form1->mode = pmNone;
        Form1->FocusMainWindow();
    }
    event->accept();
    // The window is deleted later (WA_DeleteOnClose); from now on it counts as gone, so "Set the Scale"
    // creates a fresh one instead of showing this one again before the deletion.
    if (Form2 == this) Form2 = nullptr;
}

void TForm2::keyPressEvent(QKeyEvent* event) {
    if (!DialogLook::PressFocusedButton(this, event)) QDialog::keyPressEvent(event);
}

// "Set the Scale": a new dialog shows the values in force; an open one only comes forward and keeps
// whatever has been typed into it.
void TForm1::btn5Click() {
    if (!Form2) {
        Form2 = new TForm2(this);
        Form2->ShowScale(calibration.xMinValue, calibration.xMaxValue, calibration.yMinValue,
                         calibration.yMaxValue);
    }
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}
