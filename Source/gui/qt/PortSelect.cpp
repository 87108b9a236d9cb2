#include "gui/qt/PortSelect.h"

#include "gui/qt/DialogBuilder.h"
#include "gui/qt/ProgramIcon.h"
#include "res/DialogTemplate.h"

#include <QComboBox>
#include <QPushButton>

namespace {

// Item data of the placeholder; it is no index into the names.
constexpr qulonglong kPlaceholderData = 0xFFFF;

} // namespace

PortSelect::PortSelect(std::vector<std::string> names, QWidget* parent) : QDialog(parent), m_names(std::move(names))
{
    BuildDialog(*this, PortSelectTemplate());
    m_combo = FindControlAs<QComboBox>(*this, ControlId::kPortCombo);
    connect(FindControlAs<QPushButton>(*this, ControlId::kOk), &QPushButton::clicked, this, &QDialog::accept);
    connect(FindControlAs<QPushButton>(*this, ControlId::kCancel), &QPushButton::clicked, this, &QDialog::reject);
    m_combo->setAccessibleName(QStringLiteral("Port"));
    m_combo->setAccessibleDescription(QStringLiteral("The serial port of the device to upgrade"));
    FindControl(*this, ControlId::kOk)
        ->setAccessibleDescription(QStringLiteral("Upgrades the device on the chosen port"));
    FindControl(*this, ControlId::kCancel)->setAccessibleDescription(QStringLiteral("Upgrades nothing"));
    OnInitDialog();
    connect(m_combo, &QComboBox::activated, this, &PortSelect::OnPortSelChange);
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { DescribeChoice(); });
    DescribeChoice();
}

// The dialog's description is what a screen reader says with its title, as
// the focus starts on a button: the port chosen, and how many there are.
void PortSelect::DescribeChoice()
{
    const int at = m_combo->currentIndex();
    if (at < 0)
        return;
    const bool placeholder = m_combo->itemData(at).toULongLong() == kPlaceholderData;
    setAccessibleDescription(
        placeholder
            ? m_combo->itemText(at)
            : QStringLiteral("Port: %1, %2 of %3").arg(m_combo->itemText(at)).arg(at + 1).arg(m_combo->count()));
}

void PortSelect::OnInitDialog()
{
    setWindowIcon(ProgramIcon());
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i].empty())
            continue;
        // The entry's index travels with the item, so a skipped name never
        // shifts the choice onto its neighbour.
        m_combo->addItem(QString::fromLocal8Bit(m_names[i].c_str()), QVariant::fromValue<qulonglong>(i));
        // Each added name takes over the selection, so the last one wins: with "COM3", "" and
        // "COM7", item 1 ends up current and m_chosenPort is 2.
        m_combo->setCurrentIndex(m_combo->count() - 1);
        m_chosenPort = i;
    }
    if (m_combo->count() > 0) {
        FindControl(*this, ControlId::kOk)->setEnabled(true);
        return;
    }
    m_combo->addItem(QString::fromLatin1(kNoPortsText), QVariant::fromValue<qulonglong>(kPlaceholderData));
    m_combo->setCurrentIndex(0);
}

void PortSelect::OnPortSelChange(int item)
{
    bool ok = false;
    const qulonglong index = m_combo->itemData(item).toULongLong(&ok);
    // The placeholder's number fails this range test, so picking it leaves m_chosenPort empty.
    if (ok && index < m_names.size())
        m_chosenPort = static_cast<std::size_t>(index);
}
