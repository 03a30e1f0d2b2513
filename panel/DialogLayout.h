#pragma once
// What the panel and its boxes share for their looks: the fonts (with stand-ins for faces this
// system may lack), the conversion of dialog units into pixels, the program's icon and pictures.
#include <QDialog>
#include <QFont>
#include <QIcon>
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
// 96 dpi and as much more as `logicalDpi` is above 96: the largest pixel size whose cell is not
// taller than that. A stand-in face then takes the room the named face would take.
QFont CellFont(const char* face, int cellHeight, int logicalDpi);

// Dialog units: one horizontal unit is a quarter of the dialog font's average character width,
// one vertical unit an eighth of its cell height.
class DialogUnits {
public:
    DialogUnits(int baseWidth, int baseHeight);

    // The units of a template that names `face` at `points`, on a screen of `logicalDpi`. They
    // come from the face's nominal metrics (9-point 宋体: a 12-pixel cell, 6 pixels wide on
    // average at 96 dpi), not from the stand-in that draws the text where the face is missing,
    // so that a dialog is as large as its template says whatever fonts the system has.
    static DialogUnits OfTemplateFont(const char* face, int points, int logicalDpi);

    int BaseWidth() const { return baseWidth_; }
    int BaseHeight() const { return baseHeight_; }
    int ToPixelsX(int units) const;
    int ToPixelsY(int units) const;
    // Each edge is converted on its own, as the dialog manager does.
    QRect ToPixels(const DluRect& rect) const;

private:
    int baseWidth_;
    int baseHeight_;
};

// What a dialog's template gives it: caption, font and size in dialog units.
struct DialogTemplate {
    const char* caption;
    const char* face;
    int points;
    int width;
    int height;
};

// Gives a dialog of ours its template's caption, font and fixed size and the program's icon, and
// returns the dialog units for placing its controls, at the logical dpi of the dialog's screen.
// The font is the named face or its stand-in, sized so that its line spacing and average width
// are not larger than the named face's cell and average width.
DialogUnits ShapeDialog(QDialog& dialog, const DialogTemplate& shape);

QIcon ApplicationIcon();
QPixmap PedalPicture(Picture picture);

}  // namespace kelvora
