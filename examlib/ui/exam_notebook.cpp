// ExamNotebook: routes every user-initiated page change through the change guard.
#include "exam_notebook.h"

#include "zoom.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTabBar>
#include <QWheelEvent>

namespace {

constexpr int kTabWidth = 74;
constexpr int kTabHeight = 18;

} // namespace

// The notebook's tab bar: fixed-size tabs, and clicks, arrow keys and the wheel turned into requests
// to the notebook instead of direct page changes.
class ExamTabBar : public QTabBar
{
public:
    explicit ExamTabBar(ExamNotebook* notebook) : QTabBar(notebook), m_notebook(notebook)
    {
        setExpanding(false);
        setUsesScrollButtons(false);
        setDrawBase(true);
        // A considered page's caption gains a star; in a fixed 74-pixel tab it must still fit whole.
        setElideMode(Qt::ElideNone);
        QFont tabFont = font();
        tabFont.setStretch(QFont::SemiCondensed);
        setFont(tabFont);
    }

protected:
    QSize tabSizeHint(int) const override
    {
        return {platform::zoomedFor(this, kTabWidth), platform::zoomedFor(this, kTabHeight)};
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

    void mousePressEvent(QMouseEvent* event) override
    {
        const int target = tabAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && target >= 0 && target != currentIndex()) {
            m_notebook->requestPage(target);
            event->accept();
            return;
        }
        QTabBar::mousePressEvent(event);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() != Qt::Key_Left && event->key() != Qt::Key_Right) {
            QTabBar::keyPressEvent(event);
            return;
        }
        const bool back = event->key() == (isRightToLeft() ? Qt::Key_Right : Qt::Key_Left);
        stepTo(back ? -1 : 1);
        event->accept();
    }

#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* event) override
    {
        const QPoint delta = event->angleDelta();
        const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
        if (step != 0)
            stepTo(step > 0 ? -1 : 1);
        event->accept();
    }
#endif

private:
    // The next enabled, visible tab in the direction of `offset`, without wrapping round.
    void stepTo(int offset)
    {
        for (int index = currentIndex() + offset; index >= 0 && index < count(); index += offset) {
            if (isTabEnabled(index) && isTabVisible(index)) {
                m_notebook->requestPage(index);
                return;
            }
        }
    }

    ExamNotebook* m_notebook;
};

ExamNotebook::ExamNotebook(QWidget* parent) : QTabWidget(parent)
{
    setTabBar(new ExamTabBar(this));
}

void ExamNotebook::setChangeGuard(ChangeGuard guard)
{
    m_guard = std::move(guard);
}

bool ExamNotebook::requestPage(int to)
{
    const int from = currentIndex();
    if (to < 0 || to >= count() || to == from || !isTabEnabled(to))
        return false;
    if (m_guard && !m_guard(from, to))
        return false;
    setCurrentIndex(to);
    return true;
}

void ExamNotebook::keyPressEvent(QKeyEvent* event)
{
    const bool tabKey = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
    if (!tabKey || !(event->modifiers() & Qt::ControlModifier) || count() < 2) {
        QTabWidget::keyPressEvent(event);
        return;
    }
    // Ctrl+Tab goes forward, Ctrl+Shift+Tab back, wrapping round and skipping disabled pages.
    const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
    const int step = back ? -1 : 1;
    for (int index = (currentIndex() + step + count()) % count(); index != currentIndex();
         index = (index + step + count()) % count()) {
        if (isTabEnabled(index) && isTabVisible(index)) {
            requestPage(index);
            break;
        }
    }
    event->accept();
}
