#include "platform/Prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <memory>

namespace {
Prompts* installed = nullptr;
}

Prompts& CurrentPrompts() {
    static QtPrompts real;
    // Evaluated on each call, so a change through SetPrompts takes effect from the next question
    // on.
    return installed ? *installed : real;
}

// Keeps the bare pointer without taking ownership: the object must stay alive until another one or
// nullptr is installed.
void SetPrompts(Prompts* prompts) { installed = prompts; }

bool QtPrompts::OpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                         int& filterIndex, QString& fileName) {
    // Taken down once the event loop is back (15 to 20 ms of saving its history and stopping its file
    // system model's thread), so what the chosen file is opened for starts at once: a large picture's
    // decoding then runs while the dialog goes.
    auto* dialog = new QFileDialog(parent, caption, folder, filter);
    const std::unique_ptr<QFileDialog, void (*)(QFileDialog*)> goesLater(
        dialog, [](QFileDialog* d) { d->deleteLater(); });
    dialog->setObjectName(QStringLiteral("openDialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = filter.split(QStringLiteral(";;"));
    if (filterIndex >= 1 && filterIndex <= filters.size()) dialog->selectNameFilter(filters[filterIndex - 1]);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return false;
    fileName = dialog->selectedFiles().constFirst();
    filterIndex = static_cast<int>(filters.indexOf(dialog->selectedNameFilter())) + 1;
    return true;
}

bool QtPrompts::SaveFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                         const QString& proposedName, QString& fileName) {
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, which ExistingFile would turn down.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(proposedName);  // the name is used as chosen: no suffix is added
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = dialog.selectedFiles().constFirst();
    return true;
}

bool QtPrompts::ChooseFolder(QWidget* parent, const QString& caption, const QString& folder, QString& chosen) {
    QFileDialog dialog(parent, caption, folder);
    dialog.setObjectName(QStringLiteral("folderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    chosen = dialog.selectedFiles().constFirst();
    return true;
}

void QtPrompts::ShowMessage(QWidget* parent, MessageType type, const QString& title, const QString& text) {
    QMessageBox box(type == MessageType::Warning       ? QMessageBox::Warning
                    : type == MessageType::Information ? QMessageBox::Information
                                                       : QMessageBox::Critical,
                    title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

void MessageDlg(QWidget* parent, const QString& text, Prompts::MessageType type) {
    const QString title = type == Prompts::MessageType::Warning       ? QStringLiteral("Warning")
                          : type == Prompts::MessageType::Information ? QStringLiteral("Information")
                                                                      : QStringLiteral("Error");
    CurrentPrompts().ShowMessage(parent, type, title, text);
}
