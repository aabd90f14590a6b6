// The row list control on Qt: a tree widget without branches whose first column holds each row's check
// box and picture. Only the user's clicks (and Space) on a check box are reported; what the dialog logic
// sets is not.
#pragma once

#include "platform/window/RowList.h"

#include <QTreeWidget>

#include <functional>
#include <vector>

class CQtRowList final : public QTreeWidget {
public:
    CQtRowList(QWidget* parent, std::function<void()> onUserCheck);

    // Column headings separated by "\t".
    void SetHeadings(const QString& headings);
    void SetRows(const std::vector<ListRow>& rows, RowPictureRoom room);
    void SetPicture(size_t row, const RowPicture& picture);
    void SetChecked(size_t row, bool checked);
    bool IsChecked(size_t row) const;
    size_t RowCount() const { return static_cast<size_t>(topLevelItemCount()); }
    // The row shows a picture given to it, not its blank.
    bool HasPicture(size_t row) const { return row < m_pictured.size() && m_pictured[row]; }

private:
    // The room's blank, with the picture (if any) scaled into it and centred.
    QPixmap Framed(const RowPicture* picture) const;
    void FitColumns();

    std::function<void()> m_onUserCheck;
    QSize m_room;
    std::vector<bool> m_pictured;  // by row
    int m_setting = 0;  // > 0 while this side changes items
};
