/*
 * A colour ramp of 256 entries for colouring by height: three tables (red, green, blue) filled
 * by linear interpolation between node entries. At creation the ramp is grey, black to white.
 */
#ifndef VEXAL_CCOLORRAMP_H
#define VEXAL_CCOLORRAMP_H

#include <cstdint>
#include <vector>
#include <vexal/VexalExport.h>

class VEXAL_API CColorRamp {
public:
    static constexpr int kLength = 256;

    CColorRamp();

    /** Clears every node flag, then UpdateNodes. */
    void ResetNodes();
    /** Flags the first and last entries and lists every flagged position in increasing order. */
    void UpdateNodes();
    /** Fills the entries between neighbouring nodes linearly (float slope, truncated). */
    void Interpolate();
    /** Blue, cyan, green, yellow, orange, red, white. */
    void BuildRainbow();

    /** Makes entry `index` a node of the given colour (UpdateNodes lists it). */
    void SetNode(int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
    std::uint8_t Red(int index) const { return red_[index]; }
    std::uint8_t Green(int index) const { return green_[index]; }
    std::uint8_t Blue(int index) const { return blue_[index]; }
    int Length() const { return length_; }
    const std::vector<int>& Nodes() const { return nodes_; }

private:
    int length_ = kLength;
    std::uint8_t red_[kLength] = {};
    std::uint8_t green_[kLength] = {};
    std::uint8_t blue_[kLength] = {};
    bool node_[kLength] = {};
    std::vector<int> nodes_;
};

#endif
