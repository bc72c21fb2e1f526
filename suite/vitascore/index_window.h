// The wellness module's window: the index of one exam, a chart of its sub-scores, the change since the
// patient's previous index, and the box that marks the index complete.
#pragma once

#include "wellness_index.h"

#include <QDialog>
#include <QWidget>

#include <array>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace vitascore {

// Horizontal bars of the eight sub-scores (0 to 100), one row per area, drawn with QPainter.
class SubScoreChart : public QWidget
{
    Q_OBJECT

public:
    explicit SubScoreChart(QWidget* parent = nullptr);
    void setScores(const std::array<double, kAreaCount>& scores);
    const std::array<double, kAreaCount>& scores() const { return m_scores; }
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<double, kAreaCount> m_scores{};
};

// Shows what the module has for `record` (which it keeps a pointer to and changes in place: the
// check box sets or clears the index complete bit at once). Either an index (showIndex) or a message
// (showMessage) that says why there is none; with a message the check box is disabled.
class IndexWindow : public QDialog
{
    Q_OBJECT

public:
    explicit IndexWindow(ExamRecord& record, QWidget* owner = nullptr);

    // `outdated`: the exam has changed since the index was calculated.
    void showIndex(const IndexData& data, const std::optional<PreviousIndex>& previous, bool outdated);
    void showMessage(const QString& text);

    QLabel* IndexValue = nullptr;
    QLabel* PointsLabel = nullptr;
    SubScoreChart* Chart = nullptr;
    QLabel* ChangeLabel = nullptr;
    QLabel* MessageLabel = nullptr;
    QCheckBox* IndexCompleteChk = nullptr;
    QPushButton* CloseBtn = nullptr;

private:
    ExamRecord& m_record;
};

} // namespace vitascore
