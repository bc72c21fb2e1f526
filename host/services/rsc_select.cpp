// The provider picker: dialog "LB_DLG_SELECT_RSC" over the resource list control.
#include "lbrsc.h"

#include "modal.h"
#include "plr.h"

#include <QCheckBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMetaObject>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <cstring>

namespace {

constexpr int kListId = 928;
constexpr int kListInactiveId = 929;
// The default provider's row is scrolled to this many rows below the top.
constexpr int kDefaultRowLead = 6;

class RscSelectDialog : public QDialog
{
public:
    explicit RscSelectDialog(QWidget* owner) : QDialog(owner)
    {
        setObjectName(QStringLiteral("LB_DLG_SELECT_RSC"));
        m_list = new QTreeWidget(this);
        m_list->setObjectName(QString::number(kListId));
        m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        auto* listInactive = new QCheckBox(QStringLiteral("&List Inactive"), this);
        listInactive->setObjectName(QString::number(kListInactiveId));
        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setObjectName(QStringLiteral("1"));
        ok->setDefault(true);
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
        cancel->setObjectName(QStringLiteral("2"));

        auto* buttons = new QHBoxLayout;
        buttons->addWidget(listInactive);
        buttons->addStretch();
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(m_list);
        layout->addLayout(buttons);

        connect(ok, &QPushButton::clicked, this, &RscSelectDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &RscSelectDialog::reject);
        connect(m_list->header(), &QHeaderView::sectionClicked, this, &RscSelectDialog::sortByColumn);
        // Activating a row (double click, Enter) presses OK once the activation has been handled.
        connect(m_list, &QTreeWidget::itemActivated, this, &RscSelectDialog::accept, Qt::QueuedConnection);

        // Only the primary, active providers; the inactive ones are never offered here.
        m_info = RscListInfo{};
        m_info.owner = this;
        m_info.list = m_list;
        m_info.status = 0;
        m_info.providers = 1;
        listInactive->hide();
        listInactive->setEnabled(false);
        PLR_RscFillListCtrl(&m_info, 1);
        m_info.descending = 0;
        m_info.lastColumn = 0;
        SortListCtrl(&m_info, 0);
        selectDefaultProvider();
        // Wide enough for every column without scrolling sideways, whatever the font.
        m_list->setMinimumWidth(m_list->header()->length() + 2 * m_list->frameWidth() +
                                m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_list));

        setWindowTitle(QStringLiteral("Select Provider"));
        m_list->setFocus();
    }

    ~RscSelectDialog() override { DeleteListControlData(m_list); }

    uint32_t result() const { return m_result; }

    // OK: the row that is both current and selected gives the result.
    void accept() override
    {
        QTreeWidgetItem* row = m_list->currentItem();
        if (!row || !row->isSelected()) {
            DeleteListControlData(m_list);
            done(0);
            return;
        }
        const QByteArray record = row->data(0, Qt::UserRole).toByteArray();
        m_result = 0;
        for (int i = 0; i < 4 && 1 + i < record.size(); ++i)
            m_result |= static_cast<uint32_t>(static_cast<unsigned char>(record[1 + i])) << (8 * i);
        DeleteListControlData(m_list);
        done(1);
    }

    void reject() override
    {
        DeleteListControlData(m_list);
        done(0);
    }

private:
    // The same column again reverses the direction; another column sorts ascending.
    void sortByColumn(int column)
    {
        m_info.descending = column == m_info.lastColumn ? (m_info.descending == 0 ? 1 : 0) : 0;
        m_info.lastColumn = column;
        SortListCtrl(&m_info, column);
    }

    // The practice's default provider ("def_prov" of section GENERAL), else the first row.
    void selectDefaultProvider()
    {
        if (m_list->topLevelItemCount() == 0)
            return;
        std::array<char, 60> defaultId{};
        PLR_GetSettingString("GENERAL", "def_prov", "", defaultId.data(),
                             static_cast<int32_t>(defaultId.size()), "PELLARA");
        int row = 0;
        if (defaultId[0] != '\0') {
            // Ids are stored blank-padded to 4 characters; the setting may hold a shorter id.
            for (std::size_t i = strnlen(defaultId.data(), 4); i < 4; ++i)
                defaultId[i] = ' ';
            for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
                const QByteArray record = m_list->topLevelItem(i)->data(0, Qt::UserRole).toByteArray();
                if (record.size() >= 5 && std::memcmp(record.constData() + 1, defaultId.data(), 4) == 0) {
                    row = i;
                    break;
                }
            }
        }
        QTreeWidgetItem* item = m_list->topLevelItem(row);
        m_list->setCurrentItem(item);
        item->setSelected(true);
        m_scrollTo = row > kDefaultRowLead ? row - kDefaultRowLead : -1;
    }

    // The scroll waits for the list's layout, which exists once the dialog is shown.
    void showEvent(QShowEvent* event) override
    {
        QDialog::showEvent(event);
        if (m_scrollTo >= 0 && m_scrollTo < m_list->topLevelItemCount())
            m_list->scrollToItem(m_list->topLevelItem(m_scrollTo), QAbstractItemView::PositionAtTop);
        m_scrollTo = -1;
    }

    QTreeWidget* m_list = nullptr;
    RscListInfo m_info{};
    uint32_t m_result = 0;
    int m_scrollTo = -1; // the row to scroll to the top once shown; -1 none
};

} // namespace

uint32_t RscSelect(QWidget* owner, void*)
{
    RscSelectDialog dialog(owner);
    const int ended = platform::runModal(dialog);
    return ended != 0 ? dialog.result() : 0;
}
