// The exam list: dialog "DLG_EXAMSELECT" behind the SelectExam slot, and FillExamList.
#include "exam_store.h"

#include "modal.h"
#include "plr.h"
#include "store_files.h"
#include "ui.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

// Shows a patient's saved exams in a modal dialog and returns the date of the chosen one.
// SelectExam builds the dialog, whose constructor has FillExamList walk the exam file and add one
// row per exam, each carrying its day number as item data. OK or a double-click copies the
// selected row's day number into the dialog, and SelectExam converts it to an exam library date
// once the modal loop has ended. FillExamList finds its list by object name, so it works on any
// dialog with a suitably named list.
constexpr int kExamListId = 101;
constexpr int kDialogUnitsTabStop = 32;

// Draws an entry's text with its tab expanded to the list's tab stop, so the scores line up. The stop is
// in dialog units (a quarter of the font's average character width), so it follows the list's font.
class TabStopDelegate : public QStyledItemDelegate
{
public:
    TabStopDelegate(int dialogUnits, QObject* parent)
        : QStyledItemDelegate(parent), m_dialogUnits(dialogUnits)
    {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QString text = item.text;
        // The style paints only the background, selection and focus once the text is gone;
        // otherwise the text would be drawn twice, the first time without the tab stop.
        item.text.clear();
        const QWidget* widget = item.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        if (style)
            style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        QTextOption layout(Qt::AlignLeft | Qt::AlignVCenter);
        layout.setTabStopDistance(tabStop(item.fontMetrics));
        layout.setWrapMode(QTextOption::NoWrap);
        painter->save();
        // The pen changes with selection, so the painter is saved and restored around it and the
        // next row starts from a clean state.
        painter->setPen(item.palette.color(item.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                               : QPalette::Text));
        painter->drawText(QRectF(item.rect).adjusted(kTextInset, 0, 0, 0), text, layout);
        painter->restore();
    }

    // Wide enough for the text as drawn: the part before the tab ends at the stop.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QString text = item.text;
        const qsizetype tab = text.indexOf(QLatin1Char('\t'));
        // Without a tab, indexOf gives -1 and left(-1) returns the whole text, so `before` is then
        // the full width.
        const qreal before = item.fontMetrics.horizontalAdvance(text.left(tab));
        const qreal stop = tabStop(item.fontMetrics);
        // The added 1 sends text that ends exactly on a stop to the next one. With a stop of 64, a
        // width of 63 gives 64, while a width of 64 gives 65 / 64, rounded up to 2, so 128.
        const qreal start = tab < 0 ? before : std::ceil((before + 1) / stop) * stop;
        const qreal after = tab < 0 ? 0 : item.fontMetrics.horizontalAdvance(text.mid(tab + 1));
        size.setWidth(std::max(size.width(), static_cast<int>(std::ceil(kTextInset + start + after)) + 4));
        return size;
    }

private:
    static constexpr int kTextInset = 2;

    qreal tabStop(const QFontMetrics& metrics) const
    {
        // At an average character width of 8 pixels, 32 units make 8 * 32 / 4.0 = 64 pixels.
        return metrics.averageCharWidth() * m_dialogUnits / 4.0;
    }

    int m_dialogUnits;
};

// Turns redrawing of a widget off for a scope and repaints it after.
class RedrawOff
{
public:
    // The widget must not be null and must outlive this object, as the destructor uses it again.
    explicit RedrawOff(QWidget* widget) : m_widget(widget) { m_widget->setUpdatesEnabled(false); }
    ~RedrawOff()
    {
        m_widget->setUpdatesEnabled(true);
        m_widget->update();
    }
    RedrawOff(const RedrawOff&) = delete;
    RedrawOff& operator=(const RedrawOff&) = delete;

private:
    QWidget* m_widget;
};

class ExamSelectDialog : public QDialog
{
public:
    ExamSelectDialog(QWidget* owner, int32_t patient) : QDialog(owner)
    {
        setObjectName(QStringLiteral("DLG_EXAMSELECT"));
        setWindowTitle(QStringLiteral("Select Exam"));

        m_list = new QListWidget(this);
        // FillExamList looks the list up by this name, so it has to be set before that call.
        m_list->setObjectName(QString::number(kExamListId));
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        // setItemDelegate takes no ownership; the list as parent is what frees the delegate.
        m_list->setItemDelegate(new TabStopDelegate(kDialogUnitsTabStop, m_list));

        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(QStringLiteral("1"));
        ok->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("2"));

        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_list);
        layout->addLayout(buttons);

        connect(ok, &QPushButton::clicked, this, &ExamSelectDialog::choose);
        connect(m_list, &QListWidget::itemDoubleClicked, this, &ExamSelectDialog::choose);
        // SelectExam reads 0 as cancelled, so this value must stay different from the 1 that
        // choose() passes.
        connect(cancel, &QPushButton::clicked, this, [this] { done(0); });

        PLR_SetupDialog(this, owner, 10);
        // The rows must be in place before the width is measured below, since sizeHintForColumn
        // works from the items present.
        FillExamList(this, patient, kExamListId);
        // Wide enough for the longest entry without scrolling sideways, whatever the font.
        m_list->setMinimumWidth(m_list->sizeHintForColumn(0) + 2 * m_list->frameWidth() +
                                m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list));
    }

    int32_t chosenDay() const { return m_chosenDay; }

private:
    // OK and a double-click: the selected entry's day number, if any, and the dialog ends with 1.
    void choose()
    {
        const QList<QListWidgetItem*> selected = m_list->selectedItems();
        // With nothing selected the dialog still ends with 1 and m_chosenDay keeps its initial 0.
        if (!selected.isEmpty())
            m_chosenDay = selected.front()->data(Qt::UserRole).toInt();
        done(1);
    }

    QListWidget* m_list = nullptr;
    int32_t m_chosenDay = 0;
};

double readDouble(const ScoreRecord& score, std::size_t offset)
{
    double value = 0;
    // The bytes are copied because the doubles lie at offsets that are not multiples of 8, where a
    // direct double access could be misaligned. The offset plus 8 must stay within the record.
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&score) + offset, sizeof value);
    return value;
}

} // namespace

void FillExamList(QDialog* dialog, int32_t patient, int listId)
{
    auto* list = dialog ? dialog->findChild<QListWidget*>(QString::number(listId)) : nullptr;
    if (!list)
        return;
    // Declared before the early return below, so redrawing comes back on every way out.
    RedrawOff redraw(list);
    // Cleared before the file is opened, so rows of an earlier fill don't remain when the open
    // fails.
    list->clear();
    platform::WaitCursor wait;

    StoreFile file(examFile());
    if (!file.ok())
        return;
    const StoreKey prefix = StoreKey::of(patient, 0);
    StoredExam exam{};
    // Newest first: the set from its end, stepping back. Any failed start or step (101 at the start of
    // the set) ends the list.
    for (int32_t step = DbStartSetLast(kExamKey, prefix.bytes.data(), &exam, 4); step == 0;
         step = DbPrevRecInSet(kExamKey, &exam)) {
        // `continue` still runs the loop's step, so a placeholder is passed over without ending
        // the walk.
        if (exam.flags & kPlaceholderFlag)
            continue;
        // examDate is still the stored day number here, not converted as ReadExam does, so it goes
        // straight into the key of the score record for the same day.
        const StoreKey key = StoreKey::of(patient, exam.examDate);
        ScoreRecord score{};
        std::array<char, 720> scoreText{};
        // Any failed read, not just a missing record, gives "(no index)". Values of 12.34 and 5
        // give "12.3 / 5.0".
        if (DbReadByKey(dialog, scoreFile(), kScoreKey, key.bytes.data(), kExamKeyLength, &score, nullptr) ==
            0)
            std::snprintf(scoreText.data(), scoreText.size(), "%02.1f / %02.1f",
                          readDouble(score, kScoreIndexOffset), readDouble(score, kScorePointsOffset));
        else
            std::snprintf(scoreText.data(), scoreText.size(), "(no index)");
        std::array<char, 16> dateText{};
        PLR_FormatNDate2000(exam.examDate, dateText.data());
        std::array<char, 760> entry{};
        std::snprintf(entry.data(), entry.size(), "%s \t%s", dateText.data(), scoreText.data());
        // Passing the list as parent appends the item and hands over ownership, so rows keep the
        // newest-first order of the walk.
        auto* item = new QListWidgetItem(QString::fromLatin1(entry.data()), list);
        item->setData(Qt::UserRole, exam.examDate);
    }
}

int32_t SelectExam(QWidget* window, int32_t patient)
{
    ExamSelectDialog dialog(window, patient);
    if (platform::runModal(dialog) == 0)
        return 0;
    const int32_t day = dialog.chosenDay();
    return ExamDateOfDay(day);
}
