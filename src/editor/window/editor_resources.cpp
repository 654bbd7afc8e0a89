/*
 * Keeps the editor's cursors and user texts in constant tables and finds an entry by its number.
 * Cursor pictures are drawn as rows of characters, wrapped in image records, and reached through
 * the cursor table, whose drawn entries hold the address of their image. That gives a fixed order
 * of definition: rows, then image, then table. Both tables are searched from the top, so an id
 * must appear once, and a miss is reported to the caller as null, a default cursor or false.
 * Nothing here changes after start-up, so lookups share no mutable state.
 */
#include "editor/window/editor_resources.h"

#include <iterator>

namespace {

using ui::CursorShape;

// ---- Cursor pictures -------------------------------------------------------------------------

// Over a component that can be moved.
const char* const kOverComponentRows[] = {
    "#                   ",
    "##                  ",
    "#.#                 ",
    "#..#                ",
    "#...#               ",
    "#....#              ",
    "#.....#             ",
    "#......#            ",
    "#.......#           ",
    "#....#####          ",
    "#.#..#        ##    ",
    "##  #..#     #..#   ",
    "#   #..#    ##..##  ",
    "     #..#  #.#..#.# ",
    "     #..# #........#",
    "      ##  #........#",
    "           #.#..#.# ",
    "            ##..##  ",
    "             #..#   ",
    "              ##    ",
};

// A connector where a link starts or ends.
const char* const kConnectorRows[] = {
    "                    ",
    "                    ",
    "       #####        ",
    "     ##..#..##      ",
    "    #..  #  ..#     ",
    "   #..   #   ..#    ",
    "   #.    #    .#    ",
    "  #.     #     .#   ",
    "  #.           .#   ",
    "  ######   ######   ",
    "  #.           .#   ",
    "  #.     #     .#   ",
    "   #.    #    .#    ",
    "   #..   #   ..#    ",
    "    #..  #  ..#     ",
    "     ##..#..##      ",
    "       #####        ",
    "                    ",
    "                    ",
    "                    ",
};

// A link that can be bent.
const char* const kLinkRows[] = {
    "#                   ",
    "##                  ",
    "#.#                 ",
    "#..#                ",
    "#...#               ",
    "#....#              ",
    "#.....#             ",
    "#......#            ",
    "#.......#           ",
    "#....#####          ",
    "#.#..#          ### ",
    "##  #..#       #...#",
    "#   #..#      #.## #",
    "     #..#    #.#    ",
    "     #..#    #.#    ",
    "      ##     #.#    ",
    "             #.#    ",
    "           ##.#     ",
    "          #..#      ",
    "           ##       ",
};

// A link that Shift+click straightens.
const char* const kStraightenRows[] = {
    "#                   ",
    "##                  ",
    "#.#                 ",
    "#..#                ",
    "#...#               ",
    "#....#              ",
    "#.....#             ",
    "#......#            ",
    "#.......#           ",
    "#....#####          ",
    "#.#..#              ",
    "##  #..#            ",
    "#   #..#  ##      ##",
    "     #..# #.#    #.#",
    "     #..# #..####..#",
    "      ##  #........#",
    "          #..####..#",
    "          #.#    #.#",
    "          ##      ##",
    "                    ",
};

// The Synchronise Painter over a module.
const char* const kPainterModuleRows[] = {
    "#                   ",
    "##                  ",
    "#.#                 ",
    "#..#                ",
    "#...#               ",
    "#....#              ",
    "#.....#             ",
    "#......#            ",
    "#.......#           ",
    "#....#####          ",
    "#.#..#              ",
    "##  #..#        ####",
    "#   #..#       #####",
    "     #..#     ##### ",
    "     #..#    #####  ",
    "      ##    ####    ",
    "           #..#     ",
    "          #...#     ",
    "          #..#      ",
    "          ###       ",
};

// The Synchronise Painter elsewhere.
const char* const kPainterRows[] = {
    "#                   ",
    "##                  ",
    "#.#                 ",
    "#..#                ",
    "#...#               ",
    "#....#              ",
    "#.....#             ",
    "#......#            ",
    "#.......#           ",
    "#....#####          ",
    "#.#..#              ",
    "##  #..#        ####",
    "#   #..#       #...#",
    "     #..#     #...# ",
    "     #..#    #...#  ",
    "      ##    ####    ",
    "           #..#     ",
    "          #...#     ",
    "          #..#      ",
    "          ###       ",
};

// The count comes from the array itself, so a picture can gain or lose rows without a second edit;
// all six now have 20 rows of 20 characters. The last two numbers are the hot spot. The arrow's
// tip is the first character of the first row, hence 0, 0.
const ui::CursorImage kOverComponentImage{kOverComponentRows, int(std::size(kOverComponentRows)), 0, 0};
// This picture is a ring, not an arrow, so the hot spot is its centre. Counting from 0, the ring
// fills rows 2 to 16 and columns 2 to 16, whose middle is 9, the centre of the gap in the cross
// hairs. Redrawing the ring elsewhere in the grid means changing these numbers too.
const ui::CursorImage kConnectorImage{kConnectorRows, int(std::size(kConnectorRows)), 9, 9};
const ui::CursorImage kLinkImage{kLinkRows, int(std::size(kLinkRows)), 0, 0};
const ui::CursorImage kStraightenImage{kStraightenRows, int(std::size(kStraightenRows)), 0, 0};
// Differs from the next picture only in three rows of the brush, which are solid here and outlined
// there. A change to the arrow or the handle has to be made in both.
const ui::CursorImage kPainterModuleImage{kPainterModuleRows, int(std::size(kPainterModuleRows)), 0, 0};
const ui::CursorImage kPainterImage{kPainterRows, int(std::size(kPainterRows)), 0, 0};

// Pairs a number with a complete cursor: a shape and, for a drawn one, the address of its picture.
// The picture is not held here, so it must last as long as the table and any copy of the cursor;
// the namespace-scope images above do.
struct CursorEntry {
    int id;
    ui::Cursor cursor;
};

// The ids rise, but the search does not depend on it. Several ids share one shape, such as 104,
// 173 and 175 with the pointing hand, which lets one situation get a new look without touching the
// others. Ids in the gaps, such as 159, are simply not found. An entry with the Drawn shape needs
// an image address as well; the other shapes stand alone.
const CursorEntry kCursors[] = {
    {104, {CursorShape::PointingHand}},        // a component that takes the click
    {105, {CursorShape::DragCopy}},            // new items dropped, a module over the toolbox
    {142, {CursorShape::SizeWE}},              // left or right panel edge
    {143, {CursorShape::SizeNS}},              // top or bottom panel edge
    {155, {CursorShape::ClosedHand}},          // panning
    {156, {CursorShape::OpenHand}},            // panning possible
    {157, {CursorShape::SizeAll}},             // dragging the selection
    {158, {CursorShape::Drawn, &kOverComponentImage}},
    {160, {CursorShape::Cross}},               // a panel object, a bend point
    {163, {CursorShape::DragLink}},            // making a link
    {164, {CursorShape::Drawn, &kConnectorImage}},
    {165, {CursorShape::Forbidden}},           // no link can be made
    {167, {CursorShape::DragMove}},            // dragging outside the window
    {169, {CursorShape::IBeam}},               // a name label
    {171, {CursorShape::ClosedHand}},          // moving panel objects or a bend point
    {172, {CursorShape::Drawn, &kLinkImage}},
    {173, {CursorShape::PointingHand}},        // the panel's size readout
    {174, {CursorShape::Drawn, &kStraightenImage}},
    {175, {CursorShape::PointingHand}},        // a module box's panel button
    {177, {CursorShape::Drawn, &kPainterModuleImage}},
    {178, {CursorShape::Drawn, &kPainterImage}},
};

// ---- Strings: the status prompt, then the tooltip after a line feed ---------------------------

struct StringEntry {
    UINT id;
    const char* text;
};

// Each text is stored whole, line feed included, and splitting it is left to the caller. The last
// two entries have no line feed, so a caller must cope with a prompt that has no tooltip. For
// 32781 the part before the line feed describes the deletion and the part after it is the single
// word Delete.
const StringEntry kStrings[] = {
    {32771, "Make a stand-alone program of the selected module\nCreate Standalone"},
    {32773, "Show the front panel of the selected module in the panel view\nShow This Panel"},
    {32781, "Delete the selected components and their links\nDelete"},
    {32795, "Set or change the name of the selected component\nSet Name"},
    {32797, "Move the selected components into the selected module\nMove Into Module"},
    {32799, "Add the selected module to the toolbox\nAdd to Toolbox"},
    {32800, "Link the selected components one after the other\nLink Selected"},
    {32802, "Put the selected components into a new module\nMake Module"},
    {32829, "Export the selected module as a plug-in\nCreate Plug-in"},
    {32830, "Turn editing of the module's front panel on or off\nEdit Front Panel"},
    {32831, "Show or hide the module's front panel in its parent's panel\nShow in Parent"},
    {32843, "Delete the link\nDelete Link"},
    {32844, "Delete the bend point under the pointer\nDelete Point"},
    {32845, "Remove every bend point so that the link runs straight\nRemove All Points"},
    {32846, "Add a bend point to the link here\nAdd Point"},
    {32847, "Keep the synchronised copies of the module in step automatically\nAuto Sync"},
    {32873, "Show or hide the module's front panel in its box\nFront Panel"},
    {32877, "Shrink the module's box to its smallest size, or restore it\nMinimise"},
    {32880, "Bring the panel item to the front\nBring to Front"},
    {32881, "Send the panel item to the back\nSend to Back"},
    {32882, "Bring the panel item one step forward\nBring Forward"},
    {32883, "Send the panel item one step backward\nSend Backward"},
    {32888, "Show or hide the properties of the selected module\nProperties"},
    {32918, "The selected component is not a module that can be opened"},
    {kReadyStringId, "Ready"},
};

} // namespace

// The result points into the constant table, so it stays valid for the whole run and is not the
// caller's to free. Id 158 gives the entry with the movable-component picture, while 159 runs
// through the whole table and gives null.
const ui::Cursor* FindEditorCursor(int id) {
    // The loop must bind by reference: the address of a copied entry would dangle as soon as the
    // function returned.
    for (const CursorEntry& e : kCursors)
        if (e.id == id)
            return &e.cursor;
    return nullptr;
}

// Returns a copy, so the caller can keep or change it without affecting the table. The fallback
// hides a wrong id, so code that has to notice one should call FindEditorCursor and test for null.
ui::Cursor LoadEditorCursor(int id) {
    const ui::Cursor* c = FindEditorCursor(id);
    return c ? *c : ui::Cursor{};
}

// The caller's text is overwritten on both paths, so an old prompt cannot survive a failed lookup.
bool LoadEditorString(UINT id, CString& text) {
    for (const StringEntry& e : kStrings)
        if (e.id == id) {
            text = e.text;
            return true;
        }
    // Reached only when the loop found no match. A caller that ignores the result then shows an
    // empty text rather than the previous one.
    text.Empty();
    return false;
}
