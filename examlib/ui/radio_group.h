// RadioGroup: a captioned group of mutually exclusive radio buttons chosen by item index.
#pragma once

#include <QGroupBox>
#include <QList>
#include <QStringList>

class QRadioButton;

// The buttons are laid out top to bottom, then column by column (ceil(items / columns) per column), and
// belong to the group. At most one button is checked; the group starts with none (itemIndex() == -1).
class RadioGroup : public QGroupBox
{
    Q_OBJECT

public:
    // One radio button per item, with the item as its text; columns below 1 count as 1.
    RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);

    // The index of the checked button, or -1 when none is.
    int itemIndex() const { return m_itemIndex; }

    // Checks the button `index` (the others uncheck); -1 unchecks every button. A value below -1 counts
    // as -1 and one past the last item as the last item. Emits itemIndexChanged when the index changes.
    void setItemIndex(int index);

    // The button of item `index`, or nullptr when there is no such item.
    QRadioButton* button(int index) const;
    int count() const { return static_cast<int>(m_buttons.size()); }

signals:
    // The checked item changed, by a click of the user or by setItemIndex; -1 when none is checked.
    void itemIndexChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButtons();
    void buttonToggled(int index, bool checked);

    QList<QRadioButton*> m_buttons;
    int m_columns = 1;
    int m_itemIndex = -1;
};
