// Assistive technology finds every control of every window by a name: the toolbar buttons, the picture
// area, the menus, and the buttons, boxes and grid of the scale dialog, the data dialog and the About box.
#include "app/SceneWidgets.h"
#include "app/Unit1.h"
#include "dialogs/About.h"
#include "dialogs/DATAForm.h"
#include "dialogs/Scale.h"
#include "test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <functional>

namespace {

// What a screen reader announces for the widget: its name, or on platforms that announce a box by its
// value (Qt names a combo box on X11 by its current text), the name of the label it is labelled by.
QString AnnouncedName(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    if (!iface) return {};
    QString name = iface->text(QAccessible::Name).trimmed();
    if (!name.isEmpty()) return name;
    for (const auto& [label, relation] : iface->relations(QAccessible::Labelled)) {
        name = label->text(QAccessible::Name).trimmed();
        if (!name.isEmpty()) return name;
    }
    return {};
}

// The widgets a user operates: buttons, edit and combo boxes, item views, and the given extra ones
// (the picture area, link labels).
QList<QWidget*> Controls(QWidget* window, const QStringList& extra) {
    QList<QWidget*> controls;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
            qobject_cast<QAbstractItemView*>(w) || extra.contains(w->objectName()))
            controls << w;
    }
    // Parts of a composite control (the line edit and list of a combo box, the headers and corner button
    // of a table, the menu bar's overflow button) are reached through their owner.
    controls.removeIf([](QWidget* w) {
        if (w->objectName().startsWith(QLatin1String("qt_"))) return true;
        for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
            if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractItemView*>(p)) return true;
        return false;
    });
    return controls;
}

// The controls of window that have no announced name or share one with another control (a user could
// not tell them apart), and those of mustHave (objectNames) that were not found; empty when all is well.
std::string NamingProblems(QWidget* window, const QStringList& extra, const QStringList& mustHave) {
    QStringList problems, found;
    QMap<QString, QString> owners;  // announced name -> objectName
    for (QWidget* w : Controls(window, extra)) {
        found << w->objectName();
        const QString name = AnnouncedName(w);
        if (name.isEmpty())
            problems
                << QStringLiteral("%1 (%2) has no name").arg(w->objectName(), w->metaObject()->className());
        else if (owners.contains(name))
            problems << QStringLiteral("%1 and %2 are both \"%3\"").arg(owners[name], w->objectName(), name);
        else
            owners[name] = w->objectName();
    }
    for (const QString& name : mustHave)
        if (!found.contains(name)) problems << name + QStringLiteral(" not found");
    return problems.join(QStringLiteral("; ")).toStdString();
}

class Accessibility : public ::testing::Test {
protected:
    void SetUp() override {
        QAccessible::setActive(true);
        form = MakeMainWindow();
        form->ImportPicture(Save(MakeTestPicture(200, 150)), 3);
    }
    void TearDown() override {
        form.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    QString Save(const QImage& img) {
        const QString path = dir.filePath(QStringLiteral("picture.png"));
        EXPECT_TRUE(img.save(path));
        return path;
    }

    QTemporaryDir dir;
    std::unique_ptr<TForm1> form;
};

TEST_F(Accessibility, MainWindowControlsHaveNames) {
    EXPECT_EQ(NamingProblems(form.get(), {"pb1", "rzfldsts2"},
                             {"btn1", "btn7", "RzToolButton1", "btn8", "btn2", "btn3", "btn4", "btn5", "btn6",
                              "pb1", "rzfldsts2"}),
              "");
    EXPECT_EQ(AnnouncedName(form->pb1), form->pb1->accessibleName());

    // Every menu and menu item is announced by its text.
    QStringList items;
    std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* iface) {
        for (int i = 0; i < iface->childCount(); ++i) {
            QAccessibleInterface* child = iface->child(i);
            if (child->role() == QAccessible::MenuItem) items << child->text(QAccessible::Name);
            collect(child);
        }
    };
    collect(QAccessible::queryAccessibleInterface(form->findChild<QMenuBar*>("mm1")));
    EXPECT_EQ(items.join(u'|').toStdString(),
              "File|Import Image|Export Single Result File|Export Multiple Result Files|Export Image|"
              "Open Project…|Save Project|Save Project As…|Recent Projects|Import PDF Page…|"
              "Export Table…|Exit|"
              "Edit|Undo|Redo|Select Points|Capture Error Bars|Paste Picture|Copy Points|Extract…|Detect Axes|"
              "View|Zoom In|Zoom Out|Fit to Window|Magnifier|Calibration Grid|Windows Beside the Picture|"
              "Tools|Set the Scale…|Calibrate by Clicking|Point Capture Mode…|"
              "Help|About Plotsnare");
}

TEST_F(Accessibility, ScaleDialogControlsHaveNames) {
    form->btn5Click();
    ASSERT_TRUE(Form2);
    EXPECT_EQ(NamingProblems(
                  Form2, {},
                  {"edt1", "edt2", "edt3", "edt4", "btn1", "btn2", "btn3", "btn4", "btn5", "btn6", "btn7"}),
              "");
    // The buddy labels name the boxes, so a screen reader says which axis value a box holds.
    EXPECT_EQ(AnnouncedName(Form2->findChild<QWidget*>("edt3")), "Ymin Value:");
}

TEST_F(Accessibility, DataDialogControlsHaveNames) {
    Calibration& c = form->document().calibration;
    c.xMinRef = {0.1, 0.9}, c.xMaxRef = {0.9, 0.9}, c.yMinRef = {0.1, 0.9}, c.yMaxRef = {0.1, 0.1};
    c.xMinSet = c.xMaxSet = c.yMinSet = c.yMaxSet = true;
    form->btn6Click();
    ASSERT_TRUE(Form3);
    // With no line yet, the line chooser is empty: its name must not depend on its content.
    EXPECT_EQ(NamingProblems(Form3, {},
                             {"edt1", "clrbx1", "cbb2", "cbb3", "cbb1", "btn1", "btn2", "btn3", "btn4",
                              "btn5", "StringGridstrngrd1"}),
              "");
    EXPECT_EQ(AnnouncedName(Form3->findChild<QWidget*>("cbb1")), "Current Line");
}

TEST_F(Accessibility, AboutBoxControlsHaveNames) {
    TAboutBox box(form.get());
    EXPECT_EQ(NamingProblems(&box, {"lbl6"}, {"OKButton", "lbl6"}), "");
}

}  // namespace
