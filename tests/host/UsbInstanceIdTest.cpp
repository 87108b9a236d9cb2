/*
 * Checks against a table of ids that IsUsbDeviceInstanceId accepts one only when its bus part is
 * exactly USB, its device and instance parts are both filled, and no interface (MI_) is named.
 */
#include "host/UsbInstanceId.h"

#include <gtest/gtest.h>

namespace {

TEST(UsbInstanceId, OnlyTheUsbDeviceItselfNotItsInterfacesOrOtherBuses)
{
    // Raw strings keep each backslash as written, so USB\\KZ0042 really holds an empty middle
    // part.
    const struct {
        const char* id;
        bool usbDevice;
    } cases[] = {
        {R"(USB\VID_1209&PID_2A5A\KZ0042)", true},
        {R"(usb\vid_1209&pid_2a5a\kz0042)", true},       // compared without case
        {R"(USB\VID_05E3&PID_0610\5&2A3B1C&0&4)", true}, // a hub, or a device without a serial number
        {R"(USB\VID_1209&PID_2A5A&MI_00\6&1A2B&0&0000)", false},
        {R"(USB\VID_1209&PID_2A5A&mi_02\6&1A2B&0&0002)", false},
        {R"(USBSTOR\DISK&VEN_ZIR&PROD_BOOTLOADER&REV_1.00\KZ0042&0)", false},
        {R"(STORAGE\VOLUME\{0B1C}#0000000000100000)", false},
        {R"(PCI\VEN_8086&DEV_A36D\3&11583659&0&A0)", false},
        {R"(ROOT\PORTS\0000)", false},
        {R"(USB\ROOT_HUB30\4&2B8C&0&0)", true},
        {R"(USB\VID_1209&PID_2A5A)", false}, // no instance part
        {R"(USB\\KZ0042)", false},
        {R"(USB\VID_1209&PID_2A5A\)", false},
        {"USB", false},
        {"", false},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the streamed id tells which row
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(IsUsbDeviceInstanceId(c.id), c.usbDevice) << c.id;
}

} // namespace
