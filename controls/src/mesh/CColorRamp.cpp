/*
 * Fills three colour tables from a few node colours by linear interpolation. SetNode stores a
 * colour and flags its position, UpdateNodes turns the flags into the sorted list nodes_, and
 * Interpolate works from that list, so the three must run in this order.
 */
#include "CColorRamp.h"

#include <cmath>

CColorRamp::CColorRamp()
{
    ResetNodes();
    SetNode(0, 0, 0, 0);
    SetNode(kLength - 1, 255, 255, 255);
    // No UpdateNodes is needed here, since ResetNodes has already listed both ends. The slope is
    // 1, so entry i gets the grey value i.
    Interpolate();
}

void CColorRamp::ResetNodes()
{
    for (bool& flag : node_)
        flag = false;
    UpdateNodes();
}

void CColorRamp::UpdateNodes()
{
    // With both ends listed, Interpolate covers the whole table.
    node_[0] = true;
    node_[length_ - 1] = true;
    nodes_.clear();
    for (int i = 0; i < length_; ++i)
        if (node_[i])
            nodes_.push_back(i);
}

void CColorRamp::SetNode(int index, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    if (index < 0 || index >= length_)
        return;
    node_[index] = true;
    red_[index] = red;
    green_[index] = green;
    blue_[index] = blue;
}

void CColorRamp::Interpolate()
{
    for (std::uint8_t* table : { red_, green_, blue_ }) {
        for (std::size_t n = 0; n + 1 < nodes_.size(); ++n) {
            const int a = nodes_[n], b = nodes_[n + 1];
            // Positions in nodes_ are distinct and increasing, so b - a is at least 1.
            const float slope = static_cast<float>(table[b] - table[a]) / static_cast<float>(b - a);
            const float offset = static_cast<float>(table[a]) - static_cast<float>(a) * slope;
            // Slope and offset are floats, the sum is taken in double: 24 x 254 / 48 then stays
            // just below 127 (a float product would round up to it).
            for (int j = a; j < b; ++j)
                table[j] = static_cast<std::uint8_t>(std::trunc(
                    static_cast<double>(j) * static_cast<double>(slope) + static_cast<double>(offset)));
        }
    }
}

void CColorRamp::BuildRainbow()
{
    length_ = kLength;
    ResetNodes();
    SetNode(0, 0, 0, 255);
    SetNode(48, 0, 254, 255);
    SetNode(96, 0, 254, 0);
    SetNode(144, 255, 255, 0);
    SetNode(192, 255, 126, 0);
    SetNode(240, 255, 0, 0);
    SetNode(255, 255, 255, 255);
    // Without this call nodes_ would hold only 0 and 255, and Interpolate would overwrite the
    // colours in between. Green at 168 comes from 255 at 144 and 126 at 192: 168 x -2.6875 + 642 =
    // 190.5, stored as 190.
    UpdateNodes();
    Interpolate();
}
