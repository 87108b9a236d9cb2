#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QComboBox;

// The port choice (template 131): one drop-down list of the target's ports,
// the last one preselected; OK only when there is a port to choose.
class PortSelect : public QDialog {
    Q_OBJECT

public:
    explicit PortSelect(std::vector<std::string> names, QWidget* parent = nullptr);

    // The index into the names of the chosen entry; none while there is none.
    std::optional<std::size_t> GetChosenPort() const { return m_chosenPort; }

    // Shown when no name can be offered.
    static constexpr const char* kNoPortsText = "No Com Ports Available";

private:
    void OnInitDialog();
    void OnPortSelChange(int item);
    void DescribeChoice();

    std::vector<std::string> m_names;
    std::optional<std::size_t> m_chosenPort;
    QComboBox* m_combo = nullptr;
};
