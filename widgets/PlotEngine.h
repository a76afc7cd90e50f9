// What a plot reads of the program's engine while it paints and while the
// mouse moves: the dB offset of a view's equaliser curve and the state of the
// equaliser band markers of the current loudspeaker channel. The calibration
// engine implements it; a plot without an engine shows no offset and no markers.
#pragma once

class PlotEngine
{
public:
    /** State of one non-empty equaliser cell of the current channel, in cell order. */
    struct EqMarker
    {
        bool linked = false;    // the cell belongs to a link group
        bool current = false;   // the cell is the current equaliser
    };

    virtual ~PlotEngine() = default;

    /** dB by which the engine raised the equaliser curve of the view of plot kind 0, 1 or 2. */
    virtual float getEqPlotOffset(int plotKind) const = 0;
    /** Writes the markers of the current channel's non-empty cells (among the cells in use)
        into markers, at most capacity of them; returns how many were written. */
    virtual int getEqMarkers(EqMarker* markers, int capacity) const = 0;
};
