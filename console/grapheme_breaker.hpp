// Finds the boundaries of extended grapheme clusters (rules GB1 to GB13 and GB999 of Unicode
// Standard Annex #29, Unicode 12 data) in a stream of code points fed one at a time.
#pragma once

#include "console/unicode_classes.hpp"

class GraphemeBreaker {
  public:
    // Takes the next code point of the text and tells whether a cluster starts with it; the first
    // code point always starts one. The end of the text always ends the last cluster.
    bool startsCluster(char32_t codePoint);

  private:
    bool m_started = false;
    GraphemeBreak m_previous = GraphemeBreak::Other;
    // Extended_Pictographic Extend* ends right before the next code point.
    bool m_pictographicRun = false;
    // Extended_Pictographic Extend* ZWJ ends right before the next code point.
    bool m_pictographicJoiner = false;
    // Number of regional indicators in a row, ending right before the next code point.
    unsigned m_regionalIndicators = 0;
};
