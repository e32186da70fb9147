#include "dialogs/ExportTable.h"

#include "core/NumberText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace {

const QString kGroup = QStringLiteral("ExportTable");

// The program's settings: its organization and application names, "Plotsnare" where they are not set.
std::unique_ptr<QSettings> OpenSettings() {
    const auto orDefault = [](const QString& name) {
        return name.isEmpty() ? QStringLiteral("Plotsnare") : name;
    };
    // Held by pointer because a QSettings is a QObject and can't be copied. Its destructor writes
    // pending changes, so a save is complete once the caller's pointer goes out of scope.
    auto settings = std::make_unique<QSettings>(orDefault(QCoreApplication::organizationName()),
                                                orDefault(QCoreApplication::applicationName()));
    settings->beginGroup(kGroup);
    return settings;
}

// Each item carries its character's code as item data, so ChosenChar() and ChooseChar() work by
// code and not by label or position: "Tab" holds 9.
QComboBox* CharChoices(QWidget* parent, std::initializer_list<std::pair<const char*, QChar>> choices) {
    auto* box = new QComboBox(parent);
    for (const auto& [text, c] : choices)
        box->addItem(QString::fromUtf8(text), static_cast<int>(c.unicode()));
    return box;
}

QChar ChosenChar(const QComboBox* box) {
    return QChar(static_cast<char16_t>(box->currentData().toInt()));
}

// A character that isn't among the choices leaves the box as it was; setting index -1 would empty
// it, and ChosenChar() would then give a null character.
void ChooseChar(QComboBox* box, QChar c) {
    const int i = box->findData(static_cast<int>(c.unicode()));
    if (i >= 0) box->setCurrentIndex(i);
}

}  // namespace

TExportTableDialog::TExportTableDialog(QWidget* owner, const LineList& lines, const Calibration& calibration,
                                       int pictureWidth, int pictureHeight)
    : QDialog(owner),
      lines_(lines),
      calibration_(calibration),
      pictureWidth_(pictureWidth),
      pictureHeight_(pictureHeight) {
    const QString regional = QLocale::system().decimalPoint();
    regionalSeparator_ = regional.isEmpty() ? QChar(u'.') : regional.front();

    setObjectName(QStringLiteral("ExportTableDialog"));
    setWindowTitle(QStringLiteral("Export Table"));

    layout_ = new QComboBox(this);
    layout_->setObjectName(QStringLiteral("cbbLayout"));
    layout_->addItem(QStringLiteral("Lines side by side"), static_cast<int>(TableLayout::SideBySide));
    layout_->addItem(QStringLiteral("Lines on one shared X"), static_cast<int>(TableLayout::SharedX));
    layout_->addItem(QStringLiteral("One row per point (long)"), static_cast<int>(TableLayout::Long));

    delimiter_ = CharChoices(this, {{"Comma ( , )", u','}, {"Semicolon ( ; )", u';'}, {"Tab", u'\t'}});
    delimiter_->setObjectName(QStringLiteral("cbbDelimiter"));

    decimalSeparator_ = CharChoices(this, {{"Point ( . )", u'.'}, {"Comma ( , )", u','}});
    if (decimalSeparator_->findData(static_cast<int>(regionalSeparator_.unicode())) < 0)
        decimalSeparator_->addItem(QStringLiteral("Regional ( %1 )").arg(regionalSeparator_),
                                   static_cast<int>(regionalSeparator_.unicode()));
    decimalSeparator_->setObjectName(QStringLiteral("cbbDecimalSeparator"));

    digits_ = new QSpinBox(this);
    digits_->setObjectName(QStringLiteral("spnDigits"));
    digits_->setRange(1, 17);

    xStep_ = new QLineEdit(this);
    xStep_->setObjectName(QStringLiteral("edtXStep"));
    xStep_->setToolTip(QStringLiteral("0: every X of every line; otherwise the step from the smallest X up"));

    header_ = new QCheckBox(QStringLiteral("Header rows"), this);
    header_->setObjectName(QStringLiteral("chkHeader"));
    uncertainty_ = new QCheckBox(QStringLiteral("Uncertainty of each value (half a picture pixel)"), this);
    uncertainty_->setObjectName(QStringLiteral("chkUncertainty"));
    seconds_ =
        new QCheckBox(QStringLiteral("Seconds beside each date (since 1970 UTC, or since midnight)"), this);
    seconds_->setObjectName(QStringLiteral("chkSeconds"));

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("lblProblem"));
    problem_->setStyleSheet(QStringLiteral("color: #b00000"));
    problem_->setWordWrap(true);

    preview_ = new QPlainTextEdit(this);
    preview_->setObjectName(QStringLiteral("memPreview"));
    preview_->setAccessibleName(QStringLiteral("Preview"));
    preview_->setReadOnly(true);
    preview_->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    preview_->setTabStopDistance(preview_->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Export…"));
    buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnExport"));
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout;
    const struct {
        const char* label;
        QWidget* field;
    } rows[] = {{"&Layout:", layout_},
                {"&Delimiter:", delimiter_},
                {"Decimal &separator:", decimalSeparator_},
                {"Significant &digits:", digits_},
                {"&X step (0 = every X):", xStep_}};
    for (const auto& r : rows) {
        form->addRow(QString::fromUtf8(r.label), r.field);
        r.field->setAccessibleName(QString::fromUtf8(r.label).remove(u'&').chopped(1));
    }
    form->addRow(header_);
    form->addRow(uncertainty_);
    form->addRow(seconds_);
    seconds_->setVisible(calibration_.xValues.IsDate() || calibration_.yValues.IsDate());
    auto* previewLabel = new QLabel(QStringLiteral("&Preview:"), this);
    previewLabel->setBuddy(preview_);

    auto* outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addWidget(problem_);
    outer->addWidget(previewLabel);
    outer->addWidget(preview_, 1);
    outer->addWidget(buttons_);
    resize(620, 480);

    SetOptions(RememberedOptions(regionalSeparator_));

    const auto refresh = [this] { Refresh(); };
    connect(layout_, &QComboBox::currentIndexChanged, this, refresh);
    connect(delimiter_, &QComboBox::currentIndexChanged, this, refresh);
    connect(decimalSeparator_, &QComboBox::currentIndexChanged, this, refresh);
    connect(digits_, &QSpinBox::valueChanged, this, refresh);
    connect(xStep_, &QLineEdit::textChanged, this, refresh);
    connect(header_, &QCheckBox::toggled, this, refresh);
    connect(uncertainty_, &QCheckBox::toggled, this, refresh);
    connect(seconds_, &QCheckBox::toggled, this, refresh);
    Refresh();
}

TableOptions TExportTableDialog::Options() const {
    TableOptions o;
    o.layout = static_cast<TableLayout>(layout_->currentData().toInt());
    o.delimiter = ChosenChar(delimiter_);
    o.decimalSeparator = ChosenChar(decimalSeparator_);
    o.significantDigits = digits_->value();
    double step = 0;
    if (TryStrToFloat(Trim(xStep_->text()), step, regionalSeparator_)) o.xStep = step;
    o.header = header_->isChecked();
    o.uncertainty = uncertainty_->isChecked();
    o.seconds = seconds_->isChecked();
    return o;
}

void TExportTableDialog::SetOptions(const TableOptions& o) {
    layout_->setCurrentIndex(layout_->findData(static_cast<int>(o.layout)));
    ChooseChar(delimiter_, o.delimiter);
    ChooseChar(decimalSeparator_, o.decimalSeparator);
    digits_->setValue(o.significantDigits);
    xStep_->setText(FloatToStr(o.xStep, regionalSeparator_));
    header_->setChecked(o.header);
    uncertainty_->setChecked(o.uncertainty);
    seconds_->setChecked(o.seconds);
}

QString TExportTableDialog::Problem() const {
    double step = 0;
    // Written as !(step >= 0) so that NaN, which fails every comparison, is refused along with
    // negatives; infinity passes that test and is caught by isfinite(). The text is checked here
    // because Options() drops an unreadable step without a word, which would hide the mistake.
    if (!TryStrToFloat(Trim(xStep_->text()), step, regionalSeparator_) || !(step >= 0) ||
        !std::isfinite(step))
        return QStringLiteral("The X step must be 0 (every X) or a positive number.");
    return TableOptionsProblem(Options());
}

QString TExportTableDialog::PreviewText() const {
    return preview_->toPlainText();
}

// Message, export button and preview are set together from one outcome, so the button is on
// exactly when there is no problem to show.
void TExportTableDialog::Refresh() {
    const TableOptions o = Options();
    xStep_->setEnabled(o.layout == TableLayout::SharedX);
    QString problem = Problem();
    QStringList rows;
    if (problem.isEmpty()) {
        try {
            ForEachTableRow(lines_, calibration_, pictureWidth_, pictureHeight_, o,
                            [&rows](const QString& row) {
                                rows << row;
                                // Tells whether more rows are wanted: after the 19th row 19 < 20
                                // holds, after the 20th it no longer does.
                                return rows.size() < kPreviewRows;
                            });
        } catch (const std::invalid_argument& e) {
            // Some problems show up only while rows are made. They are reported like the others,
            // and rows gathered before the throw stay in the preview. Other exception types pass
            // through.
            problem = QString::fromStdString(e.what());
        }
    }
    problem_->setText(problem);
    problem_->setVisible(!problem.isEmpty());
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
    preview_->setPlainText(rows.join(u'\n'));
}

TableOptions TExportTableDialog::DefaultOptions(QChar regionalDecimalSeparator) {
    TableOptions o;
    o.decimalSeparator = regionalDecimalSeparator;
    // The delimiter must differ from the decimal mark, or 1,5 would read as two cells.
    o.delimiter = regionalDecimalSeparator == u',' ? QChar(u';') : QChar(u',');
    return o;
}

TableOptions TExportTableDialog::RememberedOptions(QChar regionalDecimalSeparator) {
    const TableOptions defaults = DefaultOptions(regionalDecimalSeparator);
    const auto stored = OpenSettings();
    QSettings& settings = *stored;
    auto charValue = [&settings](const char* key, QChar fallback) {
        const QString s = settings.value(QLatin1String(key)).toString();
        return s.size() == 1 ? s.front() : fallback;
    };
    TableOptions o;
    const int layout = settings.value(QStringLiteral("layout"), static_cast<int>(defaults.layout)).toInt();
    o.layout = layout >= 0 && layout <= static_cast<int>(TableLayout::Long) ? static_cast<TableLayout>(layout)
                                                                            : defaults.layout;
    o.delimiter = charValue("delimiter", defaults.delimiter);
    o.decimalSeparator = charValue("decimalSeparator", defaults.decimalSeparator);
    o.significantDigits =
        settings.value(QStringLiteral("significantDigits"), defaults.significantDigits).toInt();
    o.xStep = settings.value(QStringLiteral("xStep"), defaults.xStep).toDouble();
    o.header = settings.value(QStringLiteral("header"), defaults.header).toBool();
    o.uncertainty = settings.value(QStringLiteral("uncertainty"), defaults.uncertainty).toBool();
    o.seconds = settings.value(QStringLiteral("seconds"), defaults.seconds).toBool();
    // Choices that make no table (a settings file edited by hand) give way to the defaults.
    return TableOptionsProblem(o).isEmpty() ? o : defaults;
}

void TExportTableDialog::RememberOptions(const TableOptions& o) {
    const auto stored = OpenSettings();
    QSettings& settings = *stored;
    settings.setValue(QStringLiteral("layout"), static_cast<int>(o.layout));
    settings.setValue(QStringLiteral("delimiter"), QString(o.delimiter));
    settings.setValue(QStringLiteral("decimalSeparator"), QString(o.decimalSeparator));
    settings.setValue(QStringLiteral("significantDigits"), o.significantDigits);
    settings.setValue(QStringLiteral("xStep"), o.xStep);
    settings.setValue(QStringLiteral("header"), o.header);
    settings.setValue(QStringLiteral("uncertainty"), o.uncertainty);
    settings.setValue(QStringLiteral("seconds"), o.seconds);
}
