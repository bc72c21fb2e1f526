// ExamNotebook: the exam form's tabbed notebook, whose page changes by the user can be refused.
#pragma once

#include <QTabWidget>

#include <functional>

class ExamTabBar;

// Every page change the user asks for (a click on a tab, the arrow keys on the tab bar, the mouse wheel
// over it, Ctrl+Tab / Ctrl+Shift+Tab) first calls the change guard with the current and the wanted page
// index; the page changes only when the guard returns true. setCurrentIndex() and setCurrentWidget()
// from code never ask the guard. Tabs have a fixed size of 74 x 18 pixels.
class ExamNotebook : public QTabWidget
{
    Q_OBJECT

public:
    using ChangeGuard = std::function<bool(int from, int to)>;

    explicit ExamNotebook(QWidget* parent = nullptr);

    // Replaces the guard; an empty guard lets every change through (the default).
    void setChangeGuard(ChangeGuard guard);

    // Asks the guard and, when it agrees, shows page `to`. Returns false when `to` is not a page, is
    // already shown, is disabled, or was refused. This is the path every user-initiated change takes.
    bool requestPage(int to);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ChangeGuard m_guard;
};
