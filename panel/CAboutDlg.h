#pragma once
// The about box: the program's icon, name and rights notice, and an OK button.
#include <QDialog>

#include "kelvora/Version.h"

namespace kelvora {

inline constexpr const char* kAboutCaption = "关于 Kelvora V" KELVORA_VERSION_SHORT;
inline constexpr const char* kAboutProductText = "Kelvora V" KELVORA_VERSION_SHORT;
inline constexpr const char* kAboutRightsText = "Copyright (C) 2026 Kelvora";
inline constexpr const char* kAboutOkText = "确定";

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace kelvora
