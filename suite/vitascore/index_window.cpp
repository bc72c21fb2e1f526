// The wellness module's window and its sub-score chart.
#include "index_window.h"

#include "plr.h"
#include "services_table.h"
#include "zoom.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vitascore {
namespace {

// Lengths before zooming; the sizes and the painting pass them through platform::zoomedFor. The
// name and value columns are fixed and the bars take the width left over.
constexpr int kRowHeight = 20;
constexpr int kNameWidth = 110;
constexpr int kValueWidth = 44;

// "03/01/2004" for an exam library date.
QString dateText(int32_t examDate)
{
    // The text takes 10 characters and a terminating zero, so 16 bytes hold it.
    char buffer[16] = {};
    PLR_FormatNDate2000(ExamDateToDay(examDate), buffer);
    return QString::fromLatin1(buffer);
}

// Green for a healthy area, amber in between, red for an area with many findings.
QColor barColour(double score)
{
    // The limits belong to the better colour: 80 is green and 50 is amber. The unrounded score
    // decides, so 79.6 is drawn amber although its figure reads 80.
    if (score >= 80)
        return QColor(0, 128, 0);
    if (score >= 50)
        return QColor(230, 160, 0);
    return QColor(200, 0, 0);
}

} // namespace

SubScoreChart::SubScoreChart(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SubScoreChart"));
    setMinimumSize(sizeHint());
}

void SubScoreChart::setScores(const std::array<double, kAreaCount>& scores)
{
    m_scores = scores;
    // The same figures for screen readers.
    QStringList parts;
    for (int a = 0; a < kAreaCount; ++a)
        parts << QStringLiteral("%1 %2").arg(kAreaNames[a], QString::number(m_scores[a], 'f', 0));
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
    // Only schedules a repaint; paintEvent then draws from m_scores.
    update();
}

// The chart's sizes follow the zoom of the window it is in, as its font does.
QSize SubScoreChart::sizeHint() const
{
    const auto z = [this](int length) { return platform::zoomedFor(this, length); };
    // One row for each area plus 4, which leaves 2 above the first row, where paintEvent starts,
    // and 2 below the last.
    return {z(360), kAreaCount * z(kRowHeight) + z(4)};
}

void SubScoreChart::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The minimum size was computed for the old font or style, so it is set again, and
    // updateGeometry makes the layout ask for the new hint.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        setMinimumSize(sizeHint());
        updateGeometry();
    }
}

void SubScoreChart::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto z = [this](int length) { return platform::zoomedFor(this, length); };
    const int row = z(kRowHeight);
    const int barLeft = z(kNameWidth);
    // At least 1, so that a widget narrower than its two text columns does not get a bar of
    // negative width. With unscaled lengths and a width of 360 the span is 360 - 110 - 44 = 206.
    const int barSpan = std::max(1, width() - z(kNameWidth) - z(kValueWidth));
    for (int a = 0; a < kAreaCount; ++a) {
        const int top = z(2) + a * row;
        const QRect nameBox(0, top, z(kNameWidth - 6), row);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(nameBox, Qt::AlignRight | Qt::AlignVCenter, kAreaNames[a]);
        const QRect track(barLeft, top + z(4), barSpan, row - z(8));
        painter.fillRect(track, palette().color(QPalette::Mid));
        // Clamping keeps the bar inside its track, while the colour and the figure use the score
        // as it is. A score of 75 on a span of 206 fills 154 pixels, the fraction being cut off.
        const int filled = static_cast<int>(barSpan * std::clamp(m_scores[a], 0.0, 100.0) / 100.0);
        painter.fillRect(QRect(barLeft, top + z(4), filled, row - z(8)), barColour(m_scores[a]));
        painter.drawText(QRect(barLeft + barSpan + z(4), top, z(kValueWidth - 4), row),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_scores[a], 'f', 0));
    }
}

IndexWindow::IndexWindow(ExamRecord& record, QWidget* owner) : QDialog(owner), m_record(record)
{
    setObjectName(QStringLiteral("WellnessIndexWindow"));
    setWindowTitle(QStringLiteral("Zevara Zazadoru Zaduv"));

    IndexValue = new QLabel(this);
    IndexValue->setObjectName(QStringLiteral("IndexValue"));
    // Twice the size of the window's font, whether that font is given in points or in pixels.
    QFont big = IndexValue->font();
    // A QFont reports -1 for the unit it was not set in, so doubling the wrong one would give an
    // invalid size.
    if (big.pixelSize() > 0)
        big.setPixelSize(big.pixelSize() * 2);
    else
        big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    IndexValue->setFont(big);
    IndexValue->setAlignment(Qt::AlignCenter);

    PointsLabel = new QLabel(this);
    PointsLabel->setObjectName(QStringLiteral("PointsLabel"));
    PointsLabel->setAlignment(Qt::AlignCenter);

    Chart = new SubScoreChart(this);

    ChangeLabel = new QLabel(this);
    ChangeLabel->setObjectName(QStringLiteral("ChangeLabel"));

    MessageLabel = new QLabel(this);
    MessageLabel->setObjectName(QStringLiteral("MessageLabel"));
    MessageLabel->setWordWrap(true);

    IndexCompleteChk = new QCheckBox(QStringLiteral("Index complete"), this);
    IndexCompleteChk->setObjectName(QStringLiteral("IndexCompleteChk"));
    // Set before the signal is connected, so showing the stored state does not run the handler
    // that writes the flag.
    IndexCompleteChk->setChecked(m_record.exam.flags & kExamFlagIndexComplete);
    connect(IndexCompleteChk, &QCheckBox::toggled, this, [this](bool complete) {
        if (complete)
            m_record.exam.flags |= kExamFlagIndexComplete;
        else
            m_record.exam.flags &= static_cast<uint8_t>(~kExamFlagIndexComplete);
    });

    CloseBtn = new QPushButton(QStringLiteral("Close"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    CloseBtn->setDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(IndexValue);
    layout->addWidget(PointsLabel);
    layout->addWidget(Chart);
    layout->addWidget(ChangeLabel);
    layout->addWidget(MessageLabel);
    layout->addWidget(IndexCompleteChk);
    layout->addWidget(CloseBtn, 0, Qt::AlignRight);
}

void IndexWindow::showIndex(const IndexData& data, const std::optional<PreviousIndex>& previous,
                            bool outdated)
{
    IndexValue->setText(QString::number(data.index, 'f', 1));
    PointsLabel->setText(QStringLiteral("Finding points: %1").arg(data.totalPoints, 0, 'f', 0));
    // Value-initialised and then filled, since setScores takes a std::array and the copy takes its
    // length from subScores.
    std::array<double, kAreaCount> scores{};
    std::copy(std::begin(data.subScores), std::end(data.subScores), scores.begin());
    Chart->setScores(scores);
    if (previous) {
        // Positive when the index rose. A plus sign is added by hand because QString::number
        // writes only the minus: 71.5 after 68.0 reads "+3.5", and 68.0 after 71.5 reads "-3.5".
        const double change = data.index - previous->index;
        ChangeLabel->setText(QStringLiteral("Change since the previous index (%1, %2): %3%4")
                                 .arg(dateText(previous->examDate), QString::number(previous->index, 'f', 1),
                                      change > 0 ? QStringLiteral("+") : QString(),
                                      QString::number(change, 'f', 1)));
    } else {
        ChangeLabel->setText(QStringLiteral("No previous index for this patient."));
    }
    MessageLabel->setText(outdated ? QStringLiteral("The exam has changed since this index was calculated.")
                                   : QString());
    // Undoes the disabling by showMessage, so the two methods can follow each other in either
    // order on the same window.
    IndexCompleteChk->setEnabled(true);
}

void IndexWindow::showMessage(const QString& text)
{
    IndexValue->setText(QStringLiteral("--"));
    PointsLabel->clear();
    // The empty braces give a score of 0 for each area, so no bar of an index shown earlier stays
    // beside the message.
    Chart->setScores({});
    ChangeLabel->clear();
    MessageLabel->setText(text);
    // Without an index there is nothing to mark as complete. Disabling the box does not toggle it,
    // so the exam's flag stays as it is.
    IndexCompleteChk->setEnabled(false);
}

} // namespace vitascore
