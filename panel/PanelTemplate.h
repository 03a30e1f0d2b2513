#pragma once
// The panel's template: its caption, size, frames and controls with their captions and places,
// and the looks the controls open with.
#include <map>

#include <QDialog>
#include <QFont>

#include "panel/ControlIds.h"
#include "panel/PanelControls.h"
#include "panel/PanelTexts.h"

class QLabel;

namespace kelvora {

// Arial with a cell (ascent + descent) of 15 pixels at 96 dpi (Liberation Sans where Arial is
// missing): the key and string fields and the status and device lines. Built when a panel opens.
extern QFont g_panelFont;

// The panel's controls by id.
using PanelControlMap = std::map<ControlId, QWidget*>;

// Builds the panel's template into `dialog` with nothing behind it: caption, font, size, frames
// and controls with their captions. The panel builds itself with it, and so does the start-up
// benchmark's baseline, the same dialog without handlers or device.
PanelControlMap BuildPanelTemplate(QDialog& dialog);

// Gives the template's controls the looks they open with: the per-pedal controls but the mode
// boxes and ReSet disabled, the fields', lines' and title's fonts, and the
// pedal quantity list's items with "3" selected (no handler runs).
void ShowOpeningLooks(QDialog& dialog, const PanelControlMap& controls);

// Shows the pedal picture in `label` and names it after what it shows, for screen readers.
void ShowNamedPedalPicture(QLabel& label, Picture picture);

}  // namespace kelvora
