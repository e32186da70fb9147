// The About box: product name, picture, credits and a link to the website, shown modally.
#pragma once

#include <QDialog>
#include <QPointer>

#include <memory>

namespace Ui {
class TAboutBox;
}
class QLabel;
class QPushButton;

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);
    ~TAboutBox() override;

    void OKButtonClick();
    // The link label: blue, bold and underlined while the pointer moves over it; black and bold after
    // it leaves; a click opens the website (a failure to open it is not reported).
    void lbl6MouseMove();
    void lbl6MouseLeave();
    void lbl6Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // OK, Enter or the window's close button close the box; Escape does nothing, as in the other dialogs.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TAboutBox> ui;
    QLabel* lbl6 = nullptr;
};

// The box while it is open; null otherwise.
extern QPointer<TAboutBox> AboutBox;

// Creates the box owned by owner, runs it modally, frees it; does nothing when one is already open.
void ShowAboutBox(QWidget* owner);
