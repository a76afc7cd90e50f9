// What a plot reads of the program's engine while it paints and while the
// mouse moves, and the equaliser operations its mouse handlers call: the dB
// offset of a view's equaliser curve, the state of the equaliser band markers
// of the current loudspeaker channel, hit tests on bands and on the curve, the
// edits of a band and a popup menu shown through the program. The calibration
// engine implements it; the defaults answer as an engine without equaliser
// (no offset, no markers, no hits, edits ignored, menus dismissed).
//
// Channels are loudspeakers and cells their equaliser cells, both zero-based.
#pragma once

#include "ui/UIHost.h"

#include <string>
#include <vector>

class PlotEngine
{
public:
    /** State of one non-empty equaliser cell of the current channel, in cell order. */
    struct EqMarker
    {
        bool linked = false;    // the cell belongs to a link group
        bool current = false;   // the cell is the current equaliser
    };

    /** One entry of a popup menu (the UI host's); build with its factories. */
    using MenuEntry = zor::ui::MenuItem;

    /** Equaliser types of the "New EQ" menu, in menu order. */
    static constexpr int basicEqTypes[] = {5, 3, 4, 1, 2};
    /** Equaliser types of the expert menus ("New EQ (Expert)", "Change EQ Type"), in menu order. */
    static constexpr int expertEqTypes[] = {5, 8, 3, 9, 11, 13, 4, 14, 16, 7, 6, 18, 1,
                                            19, 20, 22, 24, 26, 2, 27, 28, 30, 32, 34, 35, 36};

    virtual ~PlotEngine() = default;

    // ---- Painting ----------------------------------------------------------------

    /** dB by which the engine raised the equaliser curve of the view of plot kind 0, 1 or 2. */
    virtual float getEqPlotOffset(int plotKind) const = 0;
    /** Writes the markers of the current channel's non-empty cells (among the cells in use)
        into markers, at most capacity of them; returns how many were written. */
    virtual int getEqMarkers(EqMarker* markers, int capacity) const = 0;

    // ---- The current channel and its view ----------------------------------------

    /** Whether the view of plot kind 0, 1 or 2 shows its equaliser curve (never for other kinds). */
    virtual bool isEqShown(int /*plotKind*/) const { return false; }
    /** The loudspeaker channel whose equaliser the graphs edit. */
    virtual int getEqChannel() const { return 0; }
    /** Loudspeaker channels of the set-up, and a channel's name. */
    virtual int getEqChannelCount() const { return 0; }
    virtual std::string getEqChannelName(int /*channel*/) const { return {}; }
    /** Display name of an equaliser type code. */
    virtual std::string getEqTypeName(int /*type*/) const { return {}; }
    /** True for a type that takes two cells. */
    virtual bool isTwoCellEqType(int /*type*/) const { return false; }

    // ---- Hit tests and texts (x in kHz, y in dB on the equaliser curve's scale) ------

    /** 1 + the cell of the band near the point, or 0; outX gets the nearest band's frequency
        (kHz), outY the curve's level at the point on a hit. */
    virtual int findEqNearPoint(int /*plotKind*/, float /*x*/, float /*y*/, float& /*outX*/, float& /*outY*/) { return 0; }
    /** True when the point lies on the current channel's equaliser curve. */
    virtual bool isPointOnEqCurve(int /*plotKind*/, float /*x*/, float /*y*/) { return false; }
    /** Hover text of a cell; null for none. Valid until the next call. */
    virtual const char* getEqLabel(int /*plotKind*/, int /*cell*/) { return nullptr; }
    /** Type name and linked channels' names of a cell; null for none. Valid until the next call. */
    virtual const char* getEqDescription(int /*channel*/, int /*cell*/) { return nullptr; }
    /** The cell's Q for the types that use one, else 0. */
    virtual float getEqQ(int /*channel*/, int /*cell*/) const { return 0.0f; }
    /** The gain (dB) that moves the curve at the cell's frequency to level y. */
    virtual float getDraggedEqGain(int /*channel*/, float /*y*/, int /*cell*/) { return 0.0f; }

    // ---- Cells, links and clipboard ------------------------------------------------------

    virtual int countFreeEqSlots(int /*channel*/) const { return 0; }
    virtual bool hasRoomForEq(int /*channel*/, int /*cell*/) const { return false; }
    virtual bool isEqUnlinked(int /*channel*/, int /*cell*/) const { return true; }
    /** -1 for the cell's own channel, 1 when the other channel holds a cell of the cell's link group, else 0. */
    virtual int isEqLinkedTo(int /*channel*/, int /*cell*/, int /*otherChannel*/) const { return 0; }
    virtual bool isEqLinkedToAll(int /*channel*/, int /*cell*/) const { return false; }
    /** Cells the equaliser clipboard holds: 0 empty, 1, or 2 for a two-cell type. */
    virtual int eqClipboardCells() const { return 0; }

    // ---- Edits ----------------------------------------------------------------------------

    virtual void selectEq(int /*cell*/) {}
    virtual void newEq(int /*channel*/, int /*type*/, float /*kHz*/) {}
    virtual void pasteEq(int /*channel*/) {}
    virtual void copyEq(int /*channel*/, int /*cell*/) {}
    virtual void deleteEq(int /*channel*/, int /*cell*/) {}
    virtual void linkEq(int /*channel*/, int /*cell*/, int /*otherChannel*/) {}
    virtual void unlinkEq(int /*channel*/, int /*cell*/) {}
    /** Takes otherChannel's copy of the cell's band out of the band's link group. */
    virtual void unlinkEqCopy(int /*channel*/, int /*cell*/, int /*otherChannel*/) {}
    virtual void unlinkEqGroup(int /*channel*/, int /*cell*/) {}
    virtual void setEqType(int /*channel*/, int /*type*/, int /*cell*/) {}
    virtual void setEqQ(int /*channel*/, float /*q*/, int /*cell*/, bool /*notify*/) {}
    virtual void setEqFreqGain(int /*channel*/, float /*hz*/, float /*db*/, int /*cell*/, bool /*notify*/) {}

    // ---- Menus ----------------------------------------------------------------------------

    /** Shows a popup menu at the mouse and returns the chosen item's id, 0 when dismissed. */
    virtual int showPopupMenu(const std::vector<MenuEntry>& /*items*/) { return 0; }
};
