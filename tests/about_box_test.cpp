// The About box: its layout and texts, the link label's hover look and click, and the modal run with
// its single instance.
#include "app/ProductInfo.h"
#include "dialogs/About.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Records the URLs that QDesktopServices hands over instead of opening them. The handler is called
// by its slot name through the meta-object system, so the class needs Q_OBJECT, and the moc output
// is included at the end of this source because the class is declared here.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened << url; }

public:
    QList<QUrl> opened;
};

// The labels expected in bold 12-pixel black. lbl3, the title, is absent because it is checked on
// its own as 16 pixels and not bold.
const char* const kBoldLabels[] = {"lbl1", "Version", "lbl4", "lbl2", "Comments", "lbl5", "lbl7", "lbl6"};

TEST(AboutBox, LayoutAndTexts) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), "Plotsnare");
    EXPECT_EQ(box.size(), QSize(615, 210));
    // Equal minimum and maximum sizes mean that the user cannot resize the box, which the fixed
    // coordinates below rely on.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());

    auto* panel = box.findChild<QFrame*>("Panel1");
    // ASSERT rather than EXPECT, since the following lines dereference the pointer; a missing
    // widget ends the test here instead of crashing it.
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), QRect(7, 4, 602, 170));
    auto* holder = panel->findChild<QWidget*>("pnl1");
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->geometry(), QRect(17, 13, 116, 70));
    auto* picture = holder->findChild<QLabel*>("img1");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), QRect(0, 0, 116, 70));
    EXPECT_FALSE(picture->pixmap().isNull()) << "the picture resource did not load";

    auto* ok = box.findChild<QPushButton*>("OKButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->geometry(), QRect(270, 180, 76, 24));

    struct Expected {
        const char* name;
        QPoint pos;
        QString text;  // empty: any non-empty text
    };
    // Positions are relative to Panel1, which the loop also requires to be the direct parent of
    // each label.
    const Expected labels[] = {
        {"lbl3", {147, 9}, "Plotsnare"},   {"lbl1", {147, 34}, {}},
        {"Version", {146, 53}, {}},        {"lbl4", {146, 70}, {}},
        {"lbl2", {215, 89}, {}},           {"Comments", {215, 108}, {}},
        {"lbl5", {215, 128}, {}},          {"lbl7", {215, 147}, "Website : "},
        {"lbl6", {275, 147}, kWebsiteUrl},
    };
    for (const auto& e : labels) {
        auto* label = panel->findChild<QLabel*>(e.name);
        ASSERT_NE(label, nullptr) << e.name;
        EXPECT_EQ(label->parentWidget(), panel) << e.name;
        if (e.text.isEmpty()) {
            EXPECT_FALSE(label->text().isEmpty()) << e.name;
        } else {
            EXPECT_EQ(label->text(), e.text) << e.name;
        }
        // The address may sit further right when its caption is wider in this font; never left of it.
        if (QByteArray(e.name) == "lbl6") {
            EXPECT_GE(label->x(), 275);
            EXPECT_EQ(label->y(), 147);
        } else {
            EXPECT_EQ(label->pos(), e.pos) << e.name;
        }
        // Nothing clipped: the text fits its label, and both stay inside the panel's frame.
        const QRect text =
            label->fontMetrics().boundingRect(QRect(label->pos(), label->size()),
                                              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, label->text());
        // The text is laid out at the label's own width. If wrapping needs more lines than the
        // label has room for, the resulting rectangle grows past the label's geometry and the
        // check fails.
        EXPECT_TRUE(label->geometry().contains(text)) << e.name;
        EXPECT_TRUE(panel->contentsRect().contains(label->geometry())) << e.name;
        if (!label->wordWrap()) {
            // Only for labels on one line: a wrapping label may be narrower than its size hint and
            // make up for it in height.
            EXPECT_GE(label->width(), label->sizeHint().width()) << e.name;
        }
    }
    // The lookups from here on skip the null check because the loop above has already ended the
    // test if one of these labels is missing.
    EXPECT_TRUE(panel->findChild<QLabel*>("lbl2")->wordWrap());
    const QRect caption = panel->findChild<QLabel*>("lbl7")->geometry();
    const QRect link = panel->findChild<QLabel*>("lbl6")->geometry();
    // QRect::right() is the last column inside the rectangle, left + width - 1. A caption at 147
    // that is 128 wide ends at 274, so a link starting at 275 touches it without overlapping; a
    // width of 129 would fail.
    EXPECT_LE(caption.right(), link.left() - 1) << "the address overlaps its caption";

    const QFont title = panel->findChild<QLabel*>("lbl3")->font();
    EXPECT_EQ(title.pixelSize(), 16);
    EXPECT_FALSE(title.bold());
    for (const char* name : kBoldLabels) {
        auto* label = panel->findChild<QLabel*>(name);
        EXPECT_EQ(label->font().pixelSize(), 12) << name;
        EXPECT_TRUE(label->font().bold()) << name;
        EXPECT_EQ(label->palette().color(label->foregroundRole()), QColor(Qt::black)) << name;
    }
}

// Hovering changes the underline and the colour together, while bold stays on in both states.
void ExpectLinkLook(QLabel* link, bool hovered) {
    EXPECT_TRUE(link->font().bold());
    EXPECT_EQ(link->font().underline(), hovered);
    EXPECT_EQ(link->palette().color(link->foregroundRole()), hovered ? QColor(Qt::blue) : QColor(Qt::black));
}

TEST(AboutBox, LinkHoverAndClick) {
    TAboutBox box;
    box.show();
    auto* link = box.findChild<QLabel*>("lbl6");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    ExpectLinkLook(link, false);

    const QPointF inside(5, 5);
    // Hover is driven by events sent straight to the label, so the test does not depend on where
    // the real cursor is. sendEvent returns after delivery, which lets the look be checked at
    // once. A move and an enter must each switch the hover look on by themselves.
    QMouseEvent move(QEvent::MouseMove, inside, link->mapToGlobal(inside), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(link, &move);
    ExpectLinkLook(link, true);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    ExpectLinkLook(link, false);
    QEnterEvent enter(inside, inside, link->mapToGlobal(inside));
    QApplication::sendEvent(link, &enter);
    ExpectLinkLook(link, true);
    QApplication::sendEvent(link, &leave);

    UrlCatcher catcher;
    // Handlers are registered per scheme, so this catches the click only while kWebsiteUrl is an
    // https address. It also keeps the test from starting a browser.
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    QTest::mouseClick(link, Qt::LeftButton);
    // The right click must open nothing: the list compared below holds exactly one URL, the one
    // from the left click.
    QTest::mouseClick(link, Qt::RightButton);
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(catcher.opened, QList<QUrl>({QUrl(kWebsiteUrl)}));
}

// Each way of ending the modal loop frees the box; a second request while it is open does nothing.
TEST(AboutBox, ModalRunAndSingleInstance) {
    // Pairs a label for the failure output with an action that gets the open box and must make its
    // modal loop return.
    const std::pair<const char*, std::function<void(TAboutBox*)>> endings[] = {
        {"OK clicked",
         [](TAboutBox* b) { QTest::mouseClick(b->findChild<QPushButton*>("OKButton"), Qt::LeftButton); }},
        {"Enter pressed", [](TAboutBox* b) { QTest::keyClick(b, Qt::Key_Return); }},
        {"window closed", [](TAboutBox* b) { b->close(); }},
    };
    for (const auto& [what, end] : endings) {
        SCOPED_TRACE(what);
        QWidget owner;
        bool checked = false;
        // Queued before ShowAboutBox is called, because that call blocks; the timer then fires
        // inside the modal loop, where the open box can be examined.
        QTimer::singleShot(0, &owner, [&, end = end] {
            checked = true;
            TAboutBox* box = AboutBox;
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(QApplication::activeModalWidget(), box);
            EXPECT_TRUE(box->isModal());
            EXPECT_EQ(box->parentWidget(), &owner);
            // Should a second box open, close it at once so the test goes on to report it.
            QTimer::singleShot(0, &owner, [box] {
                // Uses the captured box only for comparison, never dereferencing it, since this
                // timer may still be pending when the box has been closed.
                if (auto* other = QApplication::activeModalWidget(); other && other != box) other->close();
            });
            // Called while the first box is open, this must return without adding a box: the owner
            // still has one, and AboutBox still points to it.
            ShowAboutBox(&owner);
            EXPECT_EQ(owner.findChildren<TAboutBox*>().size(), 1);
            EXPECT_EQ(AboutBox.data(), box);
            end(box);
        });
        ShowAboutBox(&owner);
        // Without this flag, a ShowAboutBox that returned at once would skip the checks in the
        // timer and go unnoticed.
        EXPECT_TRUE(checked) << "the box did not run its modal loop";
        // No events are processed between the return and this check, so the box must already be
        // destroyed when ShowAboutBox returns; hiding it or leaving its deletion for later would
        // fail.
        EXPECT_TRUE(AboutBox.isNull());
        EXPECT_TRUE(owner.findChildren<TAboutBox*>().isEmpty());
    }
}

TEST(AboutBox, EscapeDoesNotCloseIt) {
    QWidget owner;
    bool stayed = false;
    QTimer::singleShot(0, &owner, [&] {
        TAboutBox* box = AboutBox;
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
        // Escape is sent to the button as well as to the box, as the key can arrive through a
        // focused child.
        QTest::keyClick(box->findChild<QPushButton*>("OKButton"), Qt::Key_Escape);
        // Lets a close or deletion queued by the key presses happen before the box is examined.
        QCoreApplication::processEvents();
        stayed = box->isVisible() && QApplication::activeModalWidget() == box;
        // Ends the modal loop, without which the ShowAboutBox call below would not return. The
        // result was stored in stayed beforehand, as closing changes the visibility it records.
        box->close();
    });
    ShowAboutBox(&owner);
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(AboutBox.isNull());
}

}  // namespace

#include "about_box_test.moc"
