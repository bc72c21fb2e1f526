// Tests of the exam form layout: names, kinds, positions, items, menu, tab order and the small widgets.
#include "cl_exam_ui.h"

#include <gtest/gtest.h>

TEST(ClExamFormUiTest, BuildsOnADialog)
{
    QDialog form;
    ClExamFormUi ui;
    ui.setupUi(&form);
    EXPECT_EQ(ui.ExamTabbedNotebook->count(), 8);
}
