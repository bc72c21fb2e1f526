// RadioGroup: buttons placed in columns, one checked at a time, chosen by item index.
#include "radio_group.h"

#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>

#include <algorithm>

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), m_columns(std::max(columns, 1))
{
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        connect(button, &QRadioButton::toggled, this, [this, i](bool on) { buttonToggled(i, on); });
        m_buttons.append(button);
    }
    placeButtons();
}

void RadioGroup::setItemIndex(int index)
{
    index = std::clamp(index, -1, count() - 1);
    if (index == m_itemIndex)
        return;
    if (index >= 0) {
        // The toggled handler records the new index and emits.
        m_buttons[index]->setChecked(true);
        return;
    }
    // Exclusive buttons cannot all be unchecked unless exclusivity is lifted for the moment.
    QRadioButton* checked = m_buttons[m_itemIndex];
    m_itemIndex = -1;
    checked->setAutoExclusive(false);
    checked->setChecked(false);
    checked->setAutoExclusive(true);
    emit itemIndexChanged(-1);
}

QRadioButton* RadioGroup::button(int index) const
{
    return index >= 0 && index < count() ? m_buttons[index] : nullptr;
}

void RadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    placeButtons();
}

void RadioGroup::buttonToggled(int index, bool checked)
{
    if (!checked || index == m_itemIndex)
        return;
    m_itemIndex = index;
    emit itemIndexChanged(index);
}

void RadioGroup::placeButtons()
{
    if (m_buttons.isEmpty())
        return;
    // The buttons share the area under the caption in equal cells, filled column by column.
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect area = style()
                           ->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this)
                           .adjusted(6, 0, -2, -2);
    const int rows = (count() + m_columns - 1) / m_columns;
    const int cellWidth = area.width() / m_columns;
    const int cellHeight = std::max(area.height() / rows, 1);
    for (int i = 0; i < count(); ++i) {
        const int column = i / rows;
        const int row = i % rows;
        const int height = std::min(m_buttons[i]->sizeHint().height(), cellHeight);
        m_buttons[i]->setGeometry(area.left() + column * cellWidth,
                                  area.top() + row * cellHeight + (cellHeight - height) / 2, cellWidth - 2,
                                  height);
    }
}
