#pragma once

#include <QStylePlugin>

// Makes the log probe's style (LogProbeStyle.cpp) for the key "jtkzlogprobe".
class LogProbeStylePlugin final : public QStylePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QStyleFactoryInterface_iid FILE "LogProbeStyle.json")

public:
    QStyle* create(const QString& key) override;
};
