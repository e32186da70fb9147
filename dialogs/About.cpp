#include "dialogs/About.h"

#include "app/ProductInfo.h"
#include "ui_About.h"

#include <QDesktopServices>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QUrl>

#include <algorithm>

QPointer<TAboutBox> AboutBox;

namespace {

// The designed face is missing on Linux; DejaVu Sans (fonts-dejavu-core) at the designed pixel
// heights. Not the bitmap-strike stand-ins of the designed face: they render neither bold nor 16 px.
QFont DialogFont(int pixelSize, bool bold, bool underline = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

void SetTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

TAboutBox::TAboutBox(QWidget* owner) : QDialog(owner), ui(std::make_unique<Ui::TAboutBox>()) {
    ui->setupUi(this);
    // Rendered for the screen's pixel ratio, so the picture stays sharp on scaled displays.
    ui->img1->setPixmap(QIcon(QStringLiteral(":/about.svg")).pixmap(ui->img1->size(), devicePixelRatioF()));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(615, 210);
    lbl6 = ui->lbl6;
    lbl6->setText(kWebsiteUrl);

    ui->lbl3->setFont(DialogFont(16, false));
    ui->lbl3->adjustSize();
    for (QLabel* label : {ui->lbl1, ui->Version, ui->lbl4, ui->Comments, ui->lbl5, ui->lbl7, ui->lbl6}) {
        label->setFont(DialogFont(12, true));
        SetTextColor(label, Qt::black);
        label->adjustSize();  // as an auto-sized label: never clipped
    }
    // The affiliation wraps within its designed width, cut back to the panel's inner edge (the designed
    // box reaches 10 pixels past it), and grows downwards if the text needs more lines.
    QLabel* affiliation = ui->lbl2;
    affiliation->setFont(DialogFont(12, true));
    SetTextColor(affiliation, Qt::black);
    const int wrapWidth =
        std::min(affiliation->width(), ui->Panel1->contentsRect().right() + 1 - affiliation->x());
    affiliation->resize(wrapWidth, std::max(affiliation->height(), affiliation->heightForWidth(wrapWidth)));
    // The address follows its caption even when the caption is wider in this face than designed.
    if (ui->lbl7->geometry().right() + 1 > lbl6->x()) lbl6->move(ui->lbl7->geometry().right() + 1, lbl6->y());

    lbl6->installEventFilter(this);
    connect(ui->OKButton, &QPushButton::clicked, this, &TAboutBox::OKButtonClick);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) return;
    QDialog::keyPressEvent(event);
}

void TAboutBox::OKButtonClick() {
    accept();
}

void TAboutBox::lbl6MouseMove() {
    lbl6->setFont(DialogFont(12, true, true));
    SetTextColor(lbl6, Qt::blue);
}

void TAboutBox::lbl6MouseLeave() {
    lbl6->setFont(DialogFont(12, true));
    SetTextColor(lbl6, Qt::black);
}

void TAboutBox::lbl6Click() {
    QDesktopServices::openUrl(QUrl(kWebsiteUrl));
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lbl6) {
        switch (event->type()) {
            case QEvent::Enter:
            case QEvent::MouseMove:
                lbl6MouseMove();
                break;
            case QEvent::Leave:
                lbl6MouseLeave();
                break;
            case QEvent::MouseButtonRelease: {
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (mouse->button() == Qt::LeftButton && lbl6->rect().contains(mouse->position().toPoint())) {
                    lbl6Click();
                }
                break;
            }
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ShowAboutBox(QWidget* owner) {
    if (AboutBox) return;
    AboutBox = new TAboutBox(owner);
    // Frees the box however the modal loop ends, an exception included. If the owner was destroyed
    // meanwhile, it took the box along and the pointer is already null.
    struct FreeBox {
        ~FreeBox() { delete AboutBox.data(); }
    } freeBox;
    AboutBox->exec();
}
