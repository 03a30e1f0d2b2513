#include "footswitch/PedalPress.h"

#include <algorithm>

#include "footswitch/Commands.h"

namespace kelvora {
namespace {

// A boot keyboard: 8 input bytes (modifiers, reserved, six keys), 1 output byte (LEDs).
constexpr std::uint8_t kKeyboardDescriptor[] = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x06,        // Usage (Keyboard)
    0xA1, 0x01,        // Collection (Application)
    0x05, 0x07,        //   Usage Page (Keyboard)
    0x19, 0xE0,        //   Usage Minimum (Left Control)
    0x29, 0xE7,        //   Usage Maximum (Right GUI)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x08,        //   Report Count (8)
    0x81, 0x02,        //   Input (Data, Variable, Absolute): modifiers
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x08,        //   Report Size (8)
    0x81, 0x01,        //   Input (Constant): reserved
    0x95, 0x05,        //   Report Count (5)
    0x75, 0x01,        //   Report Size (1)
    0x05, 0x08,        //   Usage Page (LEDs)
    0x19, 0x01,        //   Usage Minimum (Num Lock)
    0x29, 0x05,        //   Usage Maximum (Kana)
    0x91, 0x02,        //   Output (Data, Variable, Absolute): LEDs
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x03,        //   Report Size (3)
    0x91, 0x01,        //   Output (Constant): padding
    0x95, 0x06,        //   Report Count (6)
    0x75, 0x08,        //   Report Size (8)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x65,        //   Logical Maximum (101)
    0x05, 0x07,        //   Usage Page (Keyboard)
    0x19, 0x00,        //   Usage Minimum (0)
    0x29, 0x65,        //   Usage Maximum (101)
    0x81, 0x00,        //   Input (Data, Array): keys
    0xC0,              // End Collection
};

constexpr std::uint8_t kMouseDescriptor[] = {
    0x05, 0x01,  // Usage Page (Generic Desktop)
    0x09, 0x02,  // Usage (Mouse)
    0xA1, 0x01,  // Collection (Application)
    0x09, 0x01,  //   Usage (Pointer)
    0xA1, 0x00,  //   Collection (Physical)
    0x05, 0x09,  //     Usage Page (Button)
    0x19, 0x01,  //     Usage Minimum (1)
    0x29, 0x03,  //     Usage Maximum (3)
    0x15, 0x00,  //     Logical Minimum (0)
    0x25, 0x01,  //     Logical Maximum (1)
    0x95, 0x03,  //     Report Count (3)
    0x75, 0x01,  //     Report Size (1)
    0x81, 0x02,  //     Input (Data, Variable, Absolute): buttons
    0x95, 0x01,  //     Report Count (1)
    0x75, 0x05,  //     Report Size (5)
    0x81, 0x01,  //     Input (Constant): padding
    0x05, 0x01,  //     Usage Page (Generic Desktop)
    0x09, 0x30,  //     Usage (X)
    0x09, 0x31,  //     Usage (Y)
    0x15, 0x81,  //     Logical Minimum (-127)
    0x25, 0x7F,  //     Logical Maximum (127)
    0x75, 0x08,  //     Report Size (8)
    0x95, 0x02,  //     Report Count (2)
    0x81, 0x06,  //     Input (Data, Variable, Relative)
    0xC0,        //   End Collection
    0xC0,        // End Collection
};

// Record bytes of a key/mouse record.
constexpr std::size_t kTypeByte = 1;
constexpr std::size_t kModifierByte = 2;
constexpr std::size_t kKeyByte = 3;
constexpr std::size_t kMouseByte = 4;
constexpr std::size_t kFirstCharacterByte = 2;  // of a string record
constexpr std::uint8_t kShiftedCode = 0x80;

PedalInputReport Keys(std::uint8_t modifiers, std::uint8_t key)
{
    return {PedalInputReport::Interface::Keyboard, {modifiers, 0, key, 0, 0, 0, 0, 0}};
}

PedalInputReport NoKeys()
{
    return Keys(0, 0);
}

PedalInputReport Buttons(std::uint8_t buttons)
{
    return {PedalInputReport::Interface::Mouse, {buttons, 0, 0}};
}

std::uint8_t At(std::span<const std::uint8_t> record, std::size_t index)
{
    return index < record.size() ? record[index] : 0;
}

// The button of a record's mouse byte; 0 for none or a value that names no button.
std::uint8_t ButtonOf(std::uint8_t mouse)
{
    switch (mouse) {
    case 1: return kMouseButtonLeft;
    case 2: return kMouseButtonRight;
    default: return 0;
    }
}

void Click(std::vector<PedalInputReport>& reports, std::uint8_t button)
{
    if (button == 0) return;
    reports.push_back(Buttons(button));
    reports.push_back(Buttons(0));
}

// The string's characters: the record's length byte bounds them, and so does the record.
void TypeString(std::vector<PedalInputReport>& reports, std::span<const std::uint8_t> record)
{
    const std::size_t end = std::min<std::size_t>(At(record, 0), record.size());
    for (std::size_t i = kFirstCharacterByte; i < end; ++i) {
        const std::uint8_t code = record[i];
        const std::uint8_t key = code & static_cast<std::uint8_t>(~kShiftedCode);
        if (key == 0) continue;
        reports.push_back(Keys((code & kShiftedCode) != 0 ? kKeyboardShift : 0, key));
        reports.push_back(NoKeys());
    }
}

}  // namespace

std::vector<PedalInputReport> ReportsWhenPressed(std::span<const std::uint8_t> record)
{
    std::vector<PedalInputReport> reports;
    const std::uint8_t key = At(record, kKeyByte);
    switch (At(record, kTypeByte)) {
    case ACTION_KEY:
        if (key != 0) reports.push_back(Keys(0, key));
        break;
    case ACTION_KEY_SINGLE:
        if (key != 0) {
            reports.push_back(Keys(0, key));
            reports.push_back(NoKeys());
        }
        break;
    case ACTION_MOUSE: Click(reports, ButtonOf(At(record, kMouseByte))); break;
    case ACTION_COMBO: {
        const std::uint8_t modifiers = At(record, kModifierByte) & 0x0F;
        if (modifiers != 0 || key != 0) reports.push_back(Keys(modifiers, key));
        Click(reports, ButtonOf(At(record, kMouseByte)));
        break;
    }
    case ACTION_STRING: TypeString(reports, record); break;
    default: break;
    }
    return reports;
}

std::vector<PedalInputReport> ReportsWhenReleased(std::span<const std::uint8_t> record)
{
    const std::uint8_t key = At(record, kKeyByte);
    switch (At(record, kTypeByte)) {
    case ACTION_KEY:
        if (key != 0) return {NoKeys()};
        break;
    case ACTION_COMBO:
        if ((At(record, kModifierByte) & 0x0F) != 0 || key != 0) return {NoKeys()};
        break;
    default: break;
    }
    return {};
}

std::span<const std::uint8_t> KeyboardReportDescriptor()
{
    return kKeyboardDescriptor;
}

std::span<const std::uint8_t> MouseReportDescriptor()
{
    return kMouseDescriptor;
}

}  // namespace kelvora
