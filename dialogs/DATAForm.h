// The data dialog: lines (add, choose, update, clear, delete), the current line's points, and the live
// read-out of the pointer's chart coordinates.
#pragma once

#include "core/Data.h"

#include <QDialog>
#include <QPointer>

#include <memory>

namespace Ui {
class TForm3;
}
class TPointGrid;
class QLabel;
class Document;

class TForm3 : public QDialog {
    Q_OBJECT

public:
    explicit TForm3(QWidget* owner);
    ~TForm3() override;

    // Fills the line chooser from lines and makes the first line current.
    void LoadLines(const LineList& lines);
    // Blanks every cell below the header; the row count stays.
    void ClearGrid();
    // ClearGrid, then one row per point of line (null: only ClearGrid).
    void ShowPoints(DataPointList* line);
    // The line chooser and the grid shown again from lines, with current chosen (null: none); the pen
    // controls and the name box keep their values.
    void ShowLines(const LineList& lines, DataPointList* current);
    // The live read-out: "X : <x>", "Y : <y>".
    void ShowReadout(const QString& x, const QString& y);

    TPointGrid* Grid() const;
    // The name given with the colour, width and style of the controls.
    struct LinePen ControlsPen(const QString& name) const;

    // The colour box clrbx1: the chosen colour, and choosing one (a colour outside the standard list is
    // added to it as a custom entry).
    TColor SelectedColor() const;
    void SetSelectedColor(TColor color);

    void btn1Click();   // Add Line
    void btn2Click();   // Delete Line
    void btn3Click();   // Update Line
    void btn4Click();   // Clear Line
    void btn5Click();   // Close
    void cbb1Change();  // Choose Line (the user's choice only)

    std::unique_ptr<Ui::TForm3> ui;

public slots:
    // Escape closes the dialog as its Close button does.
    void reject() override { close(); }

protected:
    void closeEvent(class QCloseEvent* event) override;  // FormClose
    void keyPressEvent(class QKeyEvent* event) override;

private:
    // The chooser and the grid follow the document's lines and the current line's points.
    void FollowDocument(Document& doc);
    void PointsAppended(const DataPointList* line, int count);
    void PointsRemovedFromEnd(const DataPointList* line, int count);
    void PointsMoved(const DataPointList* line, const std::vector<int>& indices);

    QPointer<Document> doc_;
};

extern QPointer<TForm3> Form3;
