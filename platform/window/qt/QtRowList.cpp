// Rows of the list as tree items, their pictures as icons of one size.
#include "platform/window/qt/QtRowList.h"

#include "platform/window/qt/QtControls.h"

#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

// Keeps the changes this side makes from reading as the user's.
class CSetting {
public:
    // A count rather than a flag, so when guards nest, the end of the inner one (2 back to 1)
    // leaves the outer still in force.
    explicit CSetting(int& depth) : m_depth(depth) { ++m_depth; }
    ~CSetting() { --m_depth; }
    CSetting(const CSetting&) = delete;
    CSetting& operator=(const CSetting&) = delete;

private:
    int& m_depth;
};

}  // namespace

CQtRowList::CQtRowList(QWidget* parent, std::function<void()> onUserCheck)
    : QTreeWidget(parent), m_onUserCheck(std::move(onUserCheck))
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Qt then measures one row and uses its height for the rest, which fits because SetRows and
    // SetPicture give rows icons of one size.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        // itemChanged also fires for new texts and icons, and for check states set from code,
        // hence the depth test as well as the column test.
        if (m_setting == 0 && column == 0 && m_onUserCheck) m_onUserCheck();
    });
}

void CQtRowList::SetHeadings(const QString& headings)
{
    CSetting setting(m_setting);
    const QStringList labels = headings.split(QLatin1Char('\t'));
    // Two tabs make three columns; an empty text still splits into one empty label, so one column
    // remains.
    setColumnCount(static_cast<int>(labels.size()));
    setHeaderLabels(labels);
    FitColumns();
}

void CQtRowList::SetRows(const std::vector<ListRow>& rows, RowPictureRoom room)
{
    CSetting setting(m_setting);
    clear();
    // Capped while still unsigned, so the cast to int cannot overflow: a room of 4000 x 90 becomes
    // 1024 x 90.
    m_room = QSize(static_cast<int>(std::min<uint32_t>(room.width, 1024)),
                   static_cast<int>(std::min<uint32_t>(room.height, 1024)));
    setIconSize(m_room);
    const QPixmap blank = Framed(nullptr);
    QList<QTreeWidgetItem*> items;
    for (const ListRow& row : rows) {
        auto* item = new QTreeWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        if (!m_room.isEmpty()) item->setIcon(0, QIcon(blank));
        for (size_t c = 0; c < row.cells.size(); ++c) item->setText(static_cast<int>(c), ToQtText(row.cells[c]));
        items.push_back(item);
    }
    // The tree owns the items from here on, and the next clear() deletes them.
    addTopLevelItems(items);
    m_pictured.assign(rows.size(), false);
    FitColumns();
}

void CQtRowList::SetPicture(size_t row, const RowPicture& picture)
{
    QTreeWidgetItem* item = topLevelItem(static_cast<int>(row));
    if (!item || m_room.isEmpty()) return;
    CSetting setting(m_setting);
    item->setIcon(0, QIcon(Framed(&picture)));
    // A picture that is not whole puts the blank back, so the row counts as having none.
    m_pictured[row] = picture.Whole();
}

void CQtRowList::SetChecked(size_t row, bool checked)
{
    QTreeWidgetItem* item = topLevelItem(static_cast<int>(row));
    if (!item) return;
    CSetting setting(m_setting);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

bool CQtRowList::IsChecked(size_t row) const
{
    const QTreeWidgetItem* item = topLevelItem(static_cast<int>(row));
    // A row past the end reads as unchecked.
    return item && item->checkState(0) == Qt::Checked;
}

QPixmap CQtRowList::Framed(const RowPicture* picture) const
{
    QPixmap framed(m_room);
    framed.fill(palette().color(QPalette::Mid));
    if (!picture || !picture->Whole()) return framed;
    // The QImage only wraps the caller's bytes; the stride is passed because rows may be padded
    // beyond width * 3.
    const QImage image(picture->rgb.data(), static_cast<int>(picture->width), static_cast<int>(picture->height),
                       static_cast<qsizetype>(picture->stride), QImage::Format_RGB888);
    // Scaling makes a copy, so the picture's bytes are not kept.
    const QImage fitted = image.width() > m_room.width() || image.height() > m_room.height()
                              ? image.scaled(m_room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                              : image.copy();
    QPainter painter(&framed);
    // In a room of 160 x 120, a 320 x 180 picture shrinks to 160 x 90 and lands at (0, 15); one of
    // 100 x 60 is not enlarged and lands at (30, 30).
    painter.drawImage((m_room.width() - fitted.width()) / 2, (m_room.height() - fitted.height()) / 2, fitted);
    return framed;
}

void CQtRowList::FitColumns()
{
    // The last column is left out because the header stretches it over the remaining width.
    for (int c = 0; c + 1 < columnCount(); ++c) resizeColumnToContents(c);
}
