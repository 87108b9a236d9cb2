#include "gui/qt/QtBenchWindow.h"

#include "gui/qt/DialogBuilder.h"
#include "gui/qt/ProgramIcon.h"
#include "gui/qt/SpokenStatus.h"
#include "res/DialogTemplate.h"

#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeWidget>

namespace {

QString Text(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// A row's progress as a bar in its column; the number stays the cell's
// text for whoever reads rather than sees it.
class ProgressDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVariant value = index.data(Qt::UserRole);
        if (!value.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionProgressBar bar;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = value.toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = true;
        bar.state = option.state | QStyle::State_Horizontal;
        QApplication::style()->drawControl(QStyle::CE_ProgressBar, &bar, painter);
    }
};

QString StateText(const BenchRow& row)
{
    if (row.outcome)
        return QString::fromLatin1(BenchOutcomeWords(*row.outcome));
    if (!row.request.empty())
        return Text(row.request);
    if (row.state)
        return QString::fromLatin1(BenchStateName(*row.state));
    if (!row.reason.empty())
        return QStringLiteral("left alone: ") + Text(row.reason);
    return {};
}

} // namespace

QtBenchWindow::QtBenchWindow(DeviceHost& host, ModalUi& ui, BenchSessionSettings settings, QWidget* parent)
    : QDialog(parent), m_session(std::make_unique<BenchSession>(host, ui, *this, std::move(settings)))
{
    BuildDialog(*this, BenchWindowTemplate());
    setWindowIcon(ProgramIcon());
    QTreeWidget* rows = Rows();
    rows->setItemDelegateForColumn(BenchColumn::kProgress, new ProgressDelegate(rows));
    rows->header()->setStretchLastSection(true);
    rows->setAccessibleName(QStringLiteral("Devices"));
    Lines()->setAccessibleName(QStringLiteral("Lines of the selected device"));
    Label(ControlId::kBenchImage)->setAccessibleName(QStringLiteral("Image"));
    Label(ControlId::kBenchSummary)->setAccessibleName(QStringLiteral("Bench"));
    m_status = new SpokenStatus(QStringLiteral("Bench progress"), this);
    rows->installEventFilter(this);
    connect(rows, &QTreeWidget::itemChanged, this, &QtBenchWindow::OnItemChanged);
    connect(rows, &QTreeWidget::currentItemChanged, this, [this] { ShowLinesOfSelected(); });
    connect(FindControlAs<QPushButton>(*this, ControlId::kBenchChooseImage), &QPushButton::clicked, this,
            [this] { m_session->ChooseImage(); });
    connect(FindControlAs<QPushButton>(*this, ControlId::kBenchUpgrade), &QPushButton::clicked, this,
            [this] { m_session->Upgrade(); });
    connect(FindControlAs<QPushButton>(*this, ControlId::kBenchStop), &QPushButton::clicked, this,
            [this] { m_session->Stop(); });
    connect(FindControlAs<QPushButton>(*this, ControlId::kCancel), &QPushButton::clicked, this, &QDialog::reject);
    BenchChanged();
    CommandsChanged();
    FindControl(*this, ControlId::kBenchChooseImage)->setFocus();
    m_session->Start();
}

QtBenchWindow::~QtBenchWindow()
{
    // Its worker may wait on this window's hand-off: ended while the window
    // still serves it.
    m_session->Shutdown();
}

void QtBenchWindow::done(int result)
{
    if (m_session->Close())
        QDialog::done(result);
}

bool QtBenchWindow::eventFilter(QObject* watched, QEvent* event)
{
    // After the tree has taken the focus its own way.
    if (watched == Rows() && event->type() == QEvent::FocusIn)
        QMetaObject::invokeMethod(this, &QtBenchWindow::ReadCurrentRow, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

// Qt 6.4's tree tells an assistive technology of its current row only when
// that row changes: a tree that gets the focus (by Tab, or as the focused
// command is disabled) is read by its name alone. Its row is made current
// anew, which Orca reads with its state.
void QtBenchWindow::ReadCurrentRow()
{
    QTreeWidget* rows = Rows();
    if (!rows->hasFocus() || rows->topLevelItemCount() == 0)
        return;
    QTreeWidgetItem* row = rows->currentItem() ? rows->currentItem() : rows->topLevelItem(0);
    {
        const QSignalBlocker quiet(rows);
        rows->setCurrentItem(nullptr);
        rows->setCurrentItem(row);
    }
    ShowLinesOfSelected();
}

void QtBenchWindow::RunWindowLoop()
{
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

void QtBenchWindow::ServeUntil(const std::function<bool()>& done)
{
    ServeUiUntil(done);
}

void QtBenchWindow::RunOnUiThread(const std::function<void()>& call)
{
    m_handOff.Run(call);
}

QTreeWidget* QtBenchWindow::Rows() const
{
    return FindControlAs<QTreeWidget>(*this, ControlId::kBenchRows);
}

QListWidget* QtBenchWindow::Lines() const
{
    return FindControlAs<QListWidget>(*this, ControlId::kBenchLines);
}

QLabel* QtBenchWindow::Label(int id) const
{
    return FindControlAs<QLabel>(*this, id);
}

void QtBenchWindow::RowsChanged()
{
    QTreeWidget* rows = Rows();
    const BenchTable& table = m_session->Table();
    const int current = rows->currentIndex().row();
    m_showing = true;
    while (rows->topLevelItemCount() > static_cast<int>(table.Rows().size()))
        delete rows->takeTopLevelItem(rows->topLevelItemCount() - 1);
    while (rows->topLevelItemCount() < static_cast<int>(table.Rows().size()))
        rows->addTopLevelItem(new QTreeWidgetItem);
    for (std::size_t i = 0; i < table.Rows().size(); ++i)
        ShowRow(*rows->topLevelItem(static_cast<int>(i)), i);
    m_showing = false;
    // Qt 6.4's tree tells assistive technologies that a new current row has
    // the focus even while the focus is elsewhere, and Orca then reads it as
    // if the user had gone there: a row becomes current here only in a table
    // that has the focus; one that gets it makes its first row current.
    if (rows->topLevelItemCount() > 0 && !rows->currentItem() && rows->hasFocus())
        rows->setCurrentItem(rows->topLevelItem(std::clamp(current, 0, rows->topLevelItemCount() - 1)));
    for (int c = 0; c < BenchColumn::kProgress; ++c)
        rows->resizeColumnToContents(c);
    rows->setColumnWidth(BenchColumn::kProgress, rows->fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 3);
    ShowLinesOfSelected();
}

void QtBenchWindow::RowChanged(std::size_t row)
{
    QTreeWidgetItem* item = Rows()->topLevelItem(static_cast<int>(row));
    if (!item || row >= m_session->Table().Rows().size())
        return;
    m_showing = true;
    ShowRow(*item, row);
    m_showing = false;
    if (Rows()->currentItem() == item)
        ShowLinesOfSelected();
}

void QtBenchWindow::ShowRow(QTreeWidgetItem& item, std::size_t at)
{
    const BenchTable& table = m_session->Table();
    const BenchRow& row = table.Rows()[at];
    const AttachedDevice& d = row.listed.device;
    item.setText(BenchColumn::kDevice, Text(d.name));
    item.setText(BenchColumn::kLocation,
                 row.listed.location.empty() ? QStringLiteral("unknown") : Text(row.listed.location));
    item.setText(BenchColumn::kFamily, Text(FamilyText(d.kz1)));
    item.setText(BenchColumn::kVersion, d.answered ? Text(d.info.version) : QStringLiteral("-"));
    item.setText(BenchColumn::kCrc, d.answered ? Text(d.info.crc) : QStringLiteral("-"));
    item.setText(BenchColumn::kTimestamp, d.answered ? Text(d.info.timestamp) : QStringLiteral("-"));
    const QString state = StateText(row);
    if (item.text(BenchColumn::kState) != state || item.text(BenchColumn::kDevice) != Text(d.name)) {
        item.setText(BenchColumn::kDevice, Text(d.name));
        item.setText(BenchColumn::kState, state);
        emit RowStateShown(Text(d.name), state);
    }
    if (row.state || row.outcome) {
        item.setText(BenchColumn::kProgress, QString::number(row.progress) + QLatin1Char('%'));
        item.setData(BenchColumn::kProgress, Qt::UserRole, row.progress);
    } else {
        item.setText(BenchColumn::kProgress, QString());
        item.setData(BenchColumn::kProgress, Qt::UserRole, QVariant());
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (table.Checkable(row) && !table.Running())
        flags |= Qt::ItemIsUserCheckable;
    item.setFlags(flags);
    item.setCheckState(BenchColumn::kDevice, row.checked ? Qt::Checked : Qt::Unchecked);
    const QString spoken = Text(table.RowText(at));
    for (int c = 0; c < BenchColumn::kCount; ++c)
        item.setData(c, Qt::AccessibleDescriptionRole, spoken);
    item.setToolTip(BenchColumn::kDevice, spoken);
    item.setToolTip(BenchColumn::kState, spoken);
}

void QtBenchWindow::OnItemChanged(QTreeWidgetItem* item, int column)
{
    if (m_showing || column != BenchColumn::kDevice)
        return;
    const int row = Rows()->indexOfTopLevelItem(item);
    if (row >= 0)
        m_session->SetChecked(static_cast<std::size_t>(row), item->checkState(column) == Qt::Checked);
}

void QtBenchWindow::ShowLinesOfSelected()
{
    QListWidget* lines = Lines();
    const int row = Rows()->indexOfTopLevelItem(Rows()->currentItem());
    const auto& rows = m_session->Table().Rows();
    if (row < 0 || static_cast<std::size_t>(row) >= rows.size()) {
        lines->clear();
        return;
    }
    const std::vector<std::string>& shown = rows[static_cast<std::size_t>(row)].lines;
    // Lines only ever come at the end during a run: the ones shown stay.
    if (lines->count() > static_cast<int>(shown.size()) ||
        (lines->count() > 0 && lines->item(0)->text() != Text(shown.front())))
        lines->clear();
    for (auto i = static_cast<std::size_t>(lines->count()); i < shown.size(); ++i)
        lines->addItem(Text(shown[i]));
    if (lines->count() > 0)
        lines->scrollToBottom();
}

void QtBenchWindow::BenchChanged()
{
    const BenchTable& table = m_session->Table();
    Label(ControlId::kBenchImage)->setText(Text(table.ImageText()));
    QString bench = Text(table.Summary());
    if (bench.isEmpty() && !table.BenchLines().empty())
        bench = Text(table.BenchLines().back());
    Label(ControlId::kBenchSummary)->setText(bench);
}

void QtBenchWindow::CommandsChanged()
{
    const BenchSession& s = *m_session;
    FindControl(*this, ControlId::kBenchChooseImage)->setEnabled(s.CanChooseImage());
    FindControl(*this, ControlId::kBenchUpgrade)->setEnabled(s.CanUpgrade());
    FindControl(*this, ControlId::kBenchStop)->setEnabled(s.CanStop());
    // Check boxes follow whether the bench runs.
    if (s.Table().Rows().size() == static_cast<std::size_t>(Rows()->topLevelItemCount()))
        for (std::size_t i = 0; i < s.Table().Rows().size(); ++i)
            RowChanged(i);
}

// Orca reads a status as it comes, after what it is saying: Qt 6.4 has no
// way to tell it that a request cannot wait.
void QtBenchWindow::Announce(const std::string& text, bool /*asksToAct*/)
{
    const QString said = Text(text);
    QLabel* bench = Label(ControlId::kBenchSummary);
    bench->setText(said);
    // Said whatever has the focus (Qt passes no alert on to AT-SPI), a
    // device's countdown at steps a listener can follow.
    if (m_pace.ShouldSay(text, LogAnnouncer::Clock::now()))
        m_status->Say(said);
    emit Announced(said);
}
