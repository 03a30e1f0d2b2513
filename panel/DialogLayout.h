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

// A font of `face` at `points` points, normal weight.
QFont DialogFont(const char* face, int points);

// A font of `face` whose character height is `pixels`, normal weight.
QFont PixelFont(const char* face, int pixels);

// Dialog units of a dialog font: one horizontal unit is a quarter of the font's average
// character width, one vertical unit an eighth of its character height. The average width is
// the advance of "A".."Z" "a".."z" divided by 52, rounded.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& dialogFont);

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
// returns the dialog units for placing its controls.
DialogUnits ShapeDialog(QDialog& dialog, const DialogTemplate& shape);

QIcon ApplicationIcon();
QPixmap PedalPicture(Picture picture);

}  // namespace kelvora
