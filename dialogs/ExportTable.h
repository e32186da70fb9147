// The Export Table dialog: layout, delimiter, decimal separator, digits, shared X step, header rows and
// uncertainty columns, with a live preview of the table's first rows. The choices are remembered between
// runs (QSettings, group "ExportTable").
#pragma once

#include "core/Calibration.h"
#include "core/Data.h"
#include "output/TableExport.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;

class TExportTableDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kPreviewRows = 20;

    // lines, calibration and the picture size are read for the preview and must outlive the dialog.
    TExportTableDialog(QWidget* owner, const LineList& lines, const Calibration& calibration,
                       int pictureWidth, int pictureHeight);

    // The options as chosen; xStep is 0 while the X step box holds no number (Problem() says so).
    TableOptions Options() const;
    void SetOptions(const TableOptions& options);
    // Why the choices make no table (the export button is off meanwhile); empty when they do.
    QString Problem() const;
    QString PreviewText() const;

    // Without remembered choices: a ';' delimiter under a decimal comma, ',' otherwise, the regional
    // decimal separator, 15 digits, lines side by side, header rows on.
    static TableOptions DefaultOptions(QChar regionalDecimalSeparator);
    static TableOptions RememberedOptions(QChar regionalDecimalSeparator);
    static void RememberOptions(const TableOptions& options);

private:
    void Refresh();

    const LineList& lines_;
    const Calibration& calibration_;
    int pictureWidth_, pictureHeight_;
    QChar regionalSeparator_;

    QComboBox* layout_;
    QComboBox* delimiter_;
    QComboBox* decimalSeparator_;
    QSpinBox* digits_;
    QLineEdit* xStep_;
    QCheckBox* header_;
    QCheckBox* uncertainty_;
    QCheckBox* seconds_;  // shown only when an axis holds dates
    QLabel* problem_;
    QPlainTextEdit* preview_;
    QDialogButtonBox* buttons_;
};
