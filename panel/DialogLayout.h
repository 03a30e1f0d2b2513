#pragma once
// What the panel and its boxes share for their looks: the fonts (with stand-ins for faces this
// system may lack), the conversion of dialog units into pixels, the program's icon and pictures.
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPixmap>
#include <QRect>

#include "panel/PanelControls.h"

namespace kelvora {

// A rectangle in dialog units: x, y, width, height.
struct DluRect {
    int x, y, width, height;
};

// Registers stand-ins for the faces the dialogs ask for ("宋体", "System", "Arial") and makes the
// program's resources available. Safe to call more than once.
void PrepareDialogResources();

// A font of `face`, normal weight, whose cell (ascent + descent) is `cellHeight` pixels at
// 96 dpi and as much more as `layoutDpi` is above 96: the largest pixel size whose cell is not
// taller than that. A stand-in face then takes the room the named face would take.
QFont CellFont(const char* face, int cellHeight, double layoutDpi);

// Dialog units: one horizontal unit is a quarter of the dialog font's average character width,
// one vertical unit an eighth of its cell height.
class DialogUnits {
public:
    // Base units in pixels; fractions where a dialog is laid out smaller to fit its screen.
    DialogUnits(double baseWidth, double baseHeight);

    // The units of a template that names `face` at `points`, on a screen of `logicalDpi`. They
    // come from the face's nominal metrics (9-point 宋体: a 12-pixel cell, 6 pixels wide on
    // average at 96 dpi), not from the stand-in that draws the text where the face is missing,
    // so that a dialog is as large as its template says whatever fonts the system has.
    static DialogUnits OfTemplateFont(const char* face, int points, int logicalDpi);

    // The same units `factor` times as large.
    DialogUnits Scaled(double factor) const;

    double BaseWidth() const { return baseWidth_; }
    double BaseHeight() const { return baseHeight_; }
    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    // Each edge is converted on its own, as the dialog manager does.
    QRect ToPixels(const DluRect& rect) const;

private:
    double baseWidth_;
    double baseHeight_;
};

// What a dialog's template gives it: caption, font and size in dialog units.
struct DialogTemplate {
    const char* caption;
    const char* face;
    int points;
    int width;
    int height;
};

// What a window manager may put around a dialog, in pixels at 96 dpi: a title bar and a border.
inline constexpr int kTitleBarAllowance = 36;
inline constexpr int kBorderAllowance = 4;

// The room a dialog has on its screen: the screen's available area less what a window manager
// puts around it (the dialog's frame where it already has one, and never less than the
// allowances above at the screen's dpi), in the dialog's pixels.
QSize RoomOnScreen(const QWidget& dialog);

// Gives a dialog of ours its template's caption, font and fixed size and the program's icon, and
// returns the dialog units for placing its controls. They are the template's at the logical dpi
// of the dialog's screen; where the dialog would not fit RoomOnScreen that way, they are the
// template's at the largest scale that fits, in the template's proportions. The font is the named
// face or its stand-in, sized so that its line spacing and average width are not larger than the
// units' cell and average width, so that every text stays whole at either size.
DialogUnits ShapeDialog(QDialog& dialog, const DialogTemplate& shape);

// Check boxes placed directly in `container` (a dialog or a frame) whose caption needs more room
// than their rectangle gives (the style's box and spacing do not shrink with a dialog laid out
// smaller) grow to the right as far as the caption needs, up to the next control or frame edge
// beside them.
void WidenCheckBoxesToCaptions(QWidget& container);

// Gives each control of `dialog` that has no font of its own the dialog's font as its own. Under
// an application style sheet (-stylesheet) Qt gives a control the application's font rather than
// its window's, and the template's rectangles are measured for the window's: "MouseRight" was cut.
void KeepDialogFont(QWidget& dialog);

// Has a multi-line text field paint its ground through a style sheet in its palette's base colour
// instead of having Qt fill it in: in a window with Qt's own decorations on Wayland, whose surface
// has an alpha channel, the filled-in ground is drawn transparent, text and all. Its text takes the
// palette's text colour with it: a user's style sheet that sets a colour for every widget (a light
// one for a dark theme) would otherwise put that colour on this ground.
void PaintGroundOpaque(QPlainTextEdit& field);

// The dpi a dialog shaped by ShapeDialog was laid out at: its screen's logical dpi, or less where
// it was made smaller to fit. Fonts of its controls are sized for this dpi.
double LayoutDpi(const QWidget& dialog);

QIcon ApplicationIcon();
QPixmap PedalPicture(Picture picture);

// Shows `picture` in `label`, centred; in a dialog laid out smaller than at 96 dpi to fit its
// screen, made as much smaller, in its proportions and within the label.
void ShowPedalPicture(QLabel& label, Picture picture);

}  // namespace kelvora
