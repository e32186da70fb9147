// Edit > Extract… and its toolbar button: the Extract dialog over the picture (dialogs/Extract.h).
#include "app/Unit1.h"
#include "dialogs/Extract.h"
#include "platform/ExceptionDisplay.h"
#include "platform/Prompts.h"
#include "ui_Unit1.h"

#include <QAction>
#include <QIcon>
#include <QToolButton>

// Puts one action in both the Edit menu and the toolbar, so either way runs ExtractClick inside
// Guarded. The dialog opens only when there is a picture and a current line.
void TForm1::WireExtractCommands() {
    auto* action = new QAction(QIcon(QStringLiteral(":/icons/extract.svg")), tr("Extract…"), this);
    action->setObjectName(QStringLiteral("mnuExtract"));
    ui->mnuEdit->addAction(action);
    connect(action, &QAction::triggered, this, [this] { Guarded([this] { ExtractClick(); }); });

    // After the existing buttons, before the space that fills the rest of the toolbar.
    auto* button = new QToolButton(ui->rztlbr1);
    button->setObjectName(QStringLiteral("btnExtract"));
    button->setDefaultAction(action);
    button->setFixedSize(26, 26);
    button->setIconSize(QSize(24, 24));
    button->setAutoRaise(true);
    // A click leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    // Set after setDefaultAction, which gives the button the action's own tooltip and would
    // replace this one.
    button->setToolTip(tr("Extract"));
    button->setAccessibleName(tr("Extract"));
    QBoxLayout* layout = ui->toolbarLayout;
    // Without toolbarFill the button goes last; with the fill at index 5 of 6 items, the button
    // takes 5 and the fill moves to 6.
    int at = layout->count();
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i) == ui->toolbarFill) at = i;
    layout->insertWidget(at, button);
}

void TForm1::ExtractClick() {
    if (!PictureLoaded()) {
        MessageDlg(this, tr("Extract needs a picture: import one first."), Prompts::MessageType::Information);
        return;
    }
    if (!doc->currentLine) {
        MessageDlg(this,
                   tr("Extract adds points to the current line: add a line in Point Capture Mode first."),
                   Prompts::MessageType::Information);
        return;
    }
    ShowExtractDialog(*this, this);
}
