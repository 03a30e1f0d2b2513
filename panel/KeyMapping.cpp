/*
 * Turns one key press into a CapturedKey: it finds the key's physical position, decides whether a
 * keypad key was pressed with NumLock off, and passes both to KeyAtPosition together with the
 * layout. The position comes from the native scan code where that yields one, and otherwise from a
 * table of Qt keys that assumes a US keyboard. Both tables are constant and nothing is kept
 * between calls, so the same arguments with the same layout take the same path each time.
 */
#include "panel/KeyMapping.h"

#include <QtCore/qnamespace.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "keys/KeyCodeTable.h"

namespace kelvora {
namespace {

constexpr std::uint32_t kEvdevOffset = 8;  // X11 and Wayland key codes are evdev codes + 8

// What Qt reports for the keypad keys that move the cursor while NumLock is off: the cursor key.
struct NumLockOffQtKey {
    // The code without its extended flag. The separate cursor keys share these codes (Home is 0x47
    // on both), so a match here counts only after NumLockOff has ruled out an extended position.
    std::uint8_t scanCode;
    int qtKey;
};

// A row matches only as a pair. Code 0x47 with Key_Home means NumLock was off, while 0x47 with
// Key_7 matches no row and means it was on. The keypad's minus (0x4A) and plus (0x4E) have no rows
// because NumLock does not change them.
constexpr NumLockOffQtKey kNumLockOffQtKeys[] = {
    {0x47, Qt::Key_Home}, {0x48, Qt::Key_Up},     {0x49, Qt::Key_PageUp},   {0x4B, Qt::Key_Left},
    {0x4C, Qt::Key_Clear}, {0x4D, Qt::Key_Right}, {0x4F, Qt::Key_End},      {0x50, Qt::Key_Down},
    {0x51, Qt::Key_PageDown}, {0x52, Qt::Key_Insert}, {0x53, Qt::Key_Delete},
};

// Where a Qt key sits on a US keyboard, for events without a scan code. `keypad`: the row is
// the keypad's key; a key is looked up first among the rows of its own kind.
struct QtKeyPosition {
    // Not unique in the table: Key_Home has one row for the cursor key and one for the keypad.
    int qtKey;
    bool keypad;
    ScanPosition position;
};

// Qt reports the character that was typed, so a shifted character has its own row at the same
// position: Key_1 and Key_Exclam both give 0x02. Shift, Control and Alt each lead to one position,
// so left and right cannot be told apart by this route. A key has at most one row of each kind;
// keep it so, because the lookup stops at the first exact match and a second such row would never
// be reached.
constexpr QtKeyPosition kQtKeyPositions[] = {
    {Qt::Key_Escape, false, {0x01, false}},
    {Qt::Key_1, false, {0x02, false}},          {Qt::Key_Exclam, false, {0x02, false}},
    {Qt::Key_2, false, {0x03, false}},          {Qt::Key_At, false, {0x03, false}},
    {Qt::Key_3, false, {0x04, false}},          {Qt::Key_NumberSign, false, {0x04, false}},
    {Qt::Key_4, false, {0x05, false}},          {Qt::Key_Dollar, false, {0x05, false}},
    {Qt::Key_5, false, {0x06, false}},          {Qt::Key_Percent, false, {0x06, false}},
    {Qt::Key_6, false, {0x07, false}},          {Qt::Key_AsciiCircum, false, {0x07, false}},
    {Qt::Key_7, false, {0x08, false}},          {Qt::Key_Ampersand, false, {0x08, false}},
    {Qt::Key_8, false, {0x09, false}},          {Qt::Key_Asterisk, false, {0x09, false}},
    {Qt::Key_9, false, {0x0A, false}},          {Qt::Key_ParenLeft, false, {0x0A, false}},
    {Qt::Key_0, false, {0x0B, false}},          {Qt::Key_ParenRight, false, {0x0B, false}},
    {Qt::Key_Minus, false, {0x0C, false}},      {Qt::Key_Underscore, false, {0x0C, false}},
    {Qt::Key_Equal, false, {0x0D, false}},      {Qt::Key_Plus, false, {0x0D, false}},
    {Qt::Key_Backspace, false, {0x0E, false}},
    {Qt::Key_Tab, false, {0x0F, false}},        {Qt::Key_Backtab, false, {0x0F, false}},
    {Qt::Key_Q, false, {0x10, false}},          {Qt::Key_W, false, {0x11, false}},
    {Qt::Key_E, false, {0x12, false}},          {Qt::Key_R, false, {0x13, false}},
    {Qt::Key_T, false, {0x14, false}},          {Qt::Key_Y, false, {0x15, false}},
    {Qt::Key_U, false, {0x16, false}},          {Qt::Key_I, false, {0x17, false}},
    {Qt::Key_O, false, {0x18, false}},          {Qt::Key_P, false, {0x19, false}},
    {Qt::Key_BracketLeft, false, {0x1A, false}}, {Qt::Key_BraceLeft, false, {0x1A, false}},
    {Qt::Key_BracketRight, false, {0x1B, false}}, {Qt::Key_BraceRight, false, {0x1B, false}},
    {Qt::Key_Return, false, {0x1C, false}},     {Qt::Key_Enter, false, {0x1C, false}},
    {Qt::Key_Control, false, {0x1D, false}},
    {Qt::Key_A, false, {0x1E, false}},          {Qt::Key_S, false, {0x1F, false}},
    {Qt::Key_D, false, {0x20, false}},          {Qt::Key_F, false, {0x21, false}},
    {Qt::Key_G, false, {0x22, false}},          {Qt::Key_H, false, {0x23, false}},
    {Qt::Key_J, false, {0x24, false}},          {Qt::Key_K, false, {0x25, false}},
    {Qt::Key_L, false, {0x26, false}},
    {Qt::Key_Semicolon, false, {0x27, false}},  {Qt::Key_Colon, false, {0x27, false}},
    {Qt::Key_Apostrophe, false, {0x28, false}}, {Qt::Key_QuoteDbl, false, {0x28, false}},
    {Qt::Key_QuoteLeft, false, {0x29, false}},  {Qt::Key_AsciiTilde, false, {0x29, false}},
    {Qt::Key_Shift, false, {0x2A, false}},
    {Qt::Key_Backslash, false, {0x2B, false}},  {Qt::Key_Bar, false, {0x2B, false}},
    {Qt::Key_Z, false, {0x2C, false}},          {Qt::Key_X, false, {0x2D, false}},
    {Qt::Key_C, false, {0x2E, false}},          {Qt::Key_V, false, {0x2F, false}},
    {Qt::Key_B, false, {0x30, false}},          {Qt::Key_N, false, {0x31, false}},
    {Qt::Key_M, false, {0x32, false}},
    {Qt::Key_Comma, false, {0x33, false}},      {Qt::Key_Less, false, {0x33, false}},
    {Qt::Key_Period, false, {0x34, false}},     {Qt::Key_Greater, false, {0x34, false}},
    {Qt::Key_Slash, false, {0x35, false}},      {Qt::Key_Question, false, {0x35, false}},
    {Qt::Key_Alt, false, {0x38, false}},        {Qt::Key_AltGr, false, {0x38, true}},
    {Qt::Key_Space, false, {0x39, false}},      {Qt::Key_CapsLock, false, {0x3A, false}},
    {Qt::Key_F1, false, {0x3B, false}},         {Qt::Key_F2, false, {0x3C, false}},
    {Qt::Key_F3, false, {0x3D, false}},         {Qt::Key_F4, false, {0x3E, false}},
    {Qt::Key_F5, false, {0x3F, false}},         {Qt::Key_F6, false, {0x40, false}},
    {Qt::Key_F7, false, {0x41, false}},         {Qt::Key_F8, false, {0x42, false}},
    {Qt::Key_F9, false, {0x43, false}},         {Qt::Key_F10, false, {0x44, false}},
    {Qt::Key_F11, false, {0x57, false}},        {Qt::Key_F12, false, {0x58, false}},
    {Qt::Key_F13, false, {0x64, false}},        {Qt::Key_F14, false, {0x65, false}},
    {Qt::Key_F15, false, {0x66, false}},        {Qt::Key_F16, false, {0x67, false}},
    {Qt::Key_F17, false, {0x68, false}},        {Qt::Key_F18, false, {0x69, false}},
    {Qt::Key_F19, false, {0x6A, false}},        {Qt::Key_F20, false, {0x6B, false}},
    {Qt::Key_F21, false, {0x6C, false}},        {Qt::Key_F22, false, {0x6D, false}},
    {Qt::Key_F23, false, {0x6E, false}},        {Qt::Key_F24, false, {0x76, false}},
    {Qt::Key_Pause, false, {0x45, false}},      {Qt::Key_ScrollLock, false, {0x46, false}},
    {Qt::Key_NumLock, false, {0x45, true}},     {Qt::Key_Print, false, {0x37, true}},
    {Qt::Key_Home, false, {0x47, true}},        {Qt::Key_Up, false, {0x48, true}},
    {Qt::Key_PageUp, false, {0x49, true}},      {Qt::Key_Left, false, {0x4B, true}},
    {Qt::Key_Right, false, {0x4D, true}},       {Qt::Key_End, false, {0x4F, true}},
    {Qt::Key_Down, false, {0x50, true}},        {Qt::Key_PageDown, false, {0x51, true}},
    {Qt::Key_Insert, false, {0x52, true}},      {Qt::Key_Delete, false, {0x53, true}},
    {Qt::Key_Meta, false, {0x5B, true}},        {Qt::Key_Super_L, false, {0x5B, true}},
    {Qt::Key_Super_R, false, {0x5C, true}},     {Qt::Key_Menu, false, {0x5D, true}},
    // The keypad.
    {Qt::Key_Asterisk, true, {0x37, false}},    {Qt::Key_7, true, {0x47, false}},
    {Qt::Key_Home, true, {0x47, false}},        {Qt::Key_8, true, {0x48, false}},
    {Qt::Key_Up, true, {0x48, false}},          {Qt::Key_9, true, {0x49, false}},
    {Qt::Key_PageUp, true, {0x49, false}},      {Qt::Key_Minus, true, {0x4A, false}},
    {Qt::Key_4, true, {0x4B, false}},           {Qt::Key_Left, true, {0x4B, false}},
    {Qt::Key_5, true, {0x4C, false}},           {Qt::Key_Clear, true, {0x4C, false}},
    {Qt::Key_6, true, {0x4D, false}},           {Qt::Key_Right, true, {0x4D, false}},
    {Qt::Key_Plus, true, {0x4E, false}},        {Qt::Key_1, true, {0x4F, false}},
    {Qt::Key_End, true, {0x4F, false}},         {Qt::Key_2, true, {0x50, false}},
    {Qt::Key_Down, true, {0x50, false}},        {Qt::Key_3, true, {0x51, false}},
    {Qt::Key_PageDown, true, {0x51, false}},    {Qt::Key_0, true, {0x52, false}},
    {Qt::Key_Insert, true, {0x52, false}},      {Qt::Key_Period, true, {0x53, false}},
    {Qt::Key_Comma, true, {0x53, false}},       {Qt::Key_Delete, true, {0x53, false}},
    {Qt::Key_Enter, true, {0x1C, true}},        {Qt::Key_Return, true, {0x1C, true}},
    {Qt::Key_Slash, true, {0x35, true}},
};

// One pass over the table. A row of the wanted kind wins at once; failing that, a row of the other
// kind is used, so an unexpected keypad flag still finds the key. Key_Clear without the flag gives
// 0x4C, and Key_A with the flag gives 0x1E. A Qt key with no row at all gives nothing.
std::optional<ScanPosition> PositionOfQtKey(int qtKey, bool keypad) {
    const QtKeyPosition* otherKind = nullptr;
    for (const QtKeyPosition& row : kQtKeyPositions) {
        if (row.qtKey != qtKey) {
            continue;
        }
        if (row.keypad == keypad) {
            return row.position;
        }
        // Remembered rather than returned, because the exact row may still follow. Key_Home with
        // the keypad flag meets the extended 0x47 first and must go on to the plain 0x47 among the
        // keypad rows further down.
        if (otherKind == nullptr) {
            otherKind = &row;
        }
    }
    if (otherKind != nullptr) {
        return otherKind->position;
    }
    return std::nullopt;
}

// True when a keypad position was reported as its cursor key. Extended positions are excluded
// first: the separate Home key reports Key_Home whatever NumLock is, and would otherwise pass for
// the keypad's 7.
bool NumLockOff(ScanPosition position, int qtKey) {
    return !position.extended &&
           std::any_of(std::begin(kNumLockOffQtKeys), std::end(kNumLockOffQtKeys), [&](const NumLockOffQtKey& off) {
               return off.scanCode == position.scanCode && off.qtKey == qtKey;
           });
}

}  // namespace

CapturedKey MapKeyPress(std::uint32_t nativeScanCode, int qtKey, bool keypad, const KeyboardLayout& layout) {
    std::optional<ScanPosition> position;
    // The strict comparison sends 0 (unknown) and the other codes up to 8 to the table, and keeps
    // the unsigned subtraction from wrapping round. An X11 code of 38 becomes evdev code 30, the A
    // key.
    if (nativeScanCode > kEvdevOffset) {
        position = ScanPositionOfEvdev(nativeScanCode - kEvdevOffset);
    }
    // Reached both when there was no usable scan code and when the scan code led to no position.
    if (!position) {
        position = PositionOfQtKey(qtKey, keypad);
    }
    // Neither route knows the key. The panel's callers recognise an empty result by its
    // virtualKey, so they must test that before using the name.
    if (!position) {
        return {};
    }
    // The Qt key still matters when the position came from the scan code: one keypad position
    // stands for two keys, and Qt's key tells which. Position 0x4F passes true with Key_End and
    // false with Key_1.
    return KeyAtPosition(*position, NumLockOff(*position, qtKey), layout);
}

}  // namespace kelvora
